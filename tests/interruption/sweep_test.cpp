#include "tests/interruption/sweep.h"
#include "tests/interruption/judge.h"
#include "tests/support/cuts.h"

namespace zorv::test {
namespace {

constexpr uint8_t kUpdateBinary = 0xD6;

class Sweep : public Interruption {
 protected:
  void Of(const std::string& name, const std::vector<NamedCut>& cuts = Interruptions()) {
    Of(name, start(FindOperation(name)), cuts, name);
  }

  // The same on a card with only that many bytes free, too few for a copy of its largest file.
  void OnAFullCard(const std::string& name, size_t freeBytes,
                   Judge::Rewrite rewrite = Judge::Rewrite::kCopied) {
    const Operation& operation = FindOperation(name);
    const SimulatedCard full = start(operation).Clone();
    full.SetFreeMemory(freeBytes);
    Of(name, full, Interruptions(), name + " with " + std::to_string(freeBytes) + " bytes free",
       rewrite);
  }

  // Cuts the operation at every command of its uninterrupted trace with every effect, each on a
  // clone of `from`, and has the judge look at what each cut left. The cuts share one match.
  void Of(const std::string& name, const SimulatedCard& from, const std::vector<NamedCut>& cuts,
          const std::string& title, Judge::Rewrite rewrite = Judge::Rewrite::kCopied) {
    const Operation& operation = FindOperation(name);
    Judge judge(name, rewrite);
    CutAndJudge(title, from, cuts, Judged(operation, judge));
  }
};

TEST_F(Sweep, CreatingACertificate) { Of("CreateCertificate"); }
TEST_F(Sweep, CreatingADataObject) { Of("CreateDataObject"); }
TEST_F(Sweep, GrowingADataObject) { Of("GrowData"); }
TEST_F(Sweep, ShrinkingADataObject) { Of("ShrinkData"); }
TEST_F(Sweep, RegrowingADataObjectWithinItsRoom) { Of("RegrowData"); }
// An application destroys a key pair with its certificate in three calls, each of which is whole.
TEST_F(Sweep, DestroyingAPrivateKey) { Of("DestroyPrivateKey"); }
TEST_F(Sweep, DestroyingACertificate) { Of("DestroyCertificate"); }
TEST_F(Sweep, DestroyingAnExchangePrivateKey) { Of("DestroyExchangePrivateKey"); }
TEST_F(Sweep, ChangingTheUserPin) { Of("SetPin"); }
TEST_F(Sweep, SettingTheUserPin) { Of("InitPin"); }
TEST_F(Sweep, UnblockingTheUserPinRemotely) { Of("RemoteUnblock"); }
TEST_F(Sweep, LoggingIn) { Of("Login"); }
TEST_F(Sweep, Signing) { Of("Sign"); }
TEST_F(Sweep, WritingTheContainerMap) { Of("WriteContainerMap"); }
TEST_F(Sweep, RenamingTheToken) { Of("RenameToken"); }
TEST_F(Sweep, ReissuingTheToken) { Of("InitToken"); }
TEST_F(Sweep, FormattingABlankCard) { Of("FormatBlankCard"); }

TEST_F(Sweep, GeneratingAnRsaKeyPair) { Of("GenerateRsa2048"); }
// A card that refuses several writes in a row refuses the pair, and then what would take back the
// part of it that it took, and then may write again: what it holds must still show the old state.
TEST_F(Sweep, GeneratingAnRsaKeyPairOnACardThatRefusesWritesInARow) {
  std::vector<NamedCut> cuts;
  for (const auto& [name, times] : {std::pair{"refused 3 times", 3}, {"refused 4 times", 4}}) {
    cuts.push_back({name,
                    {.effect = Effect::Status,
                     .bytes = {0x65, 0x81},
                     .match = {kUpdateBinary},
                     .times = times}});
  }
  Of("GenerateRsa2048", cuts);
}
TEST_F(Sweep, GeneratingAP256KeyPair) { Of("GenerateP256"); }
TEST_F(Sweep, DestroyingAPublicKey) { Of("DestroyPublicKey"); }
TEST_F(Sweep, ImportingAnRsaKey) { Of("ImportRsaKey"); }
TEST_F(Sweep, ImportingAKeyBlobIntoAFullContainer) { Of("CryptImportKey"); }
TEST_F(Sweep, CreatingAMinidriverContainer) { Of("CreateContainer"); }
TEST_F(Sweep, DeletingAMinidriverContainer) { Of("DeleteContainer"); }
TEST_F(Sweep, CreatingAKeyStorageKey) { Of("CreateKspKey"); }
TEST_F(Sweep, DeletingAKeyStorageKey) { Of("DeleteKspKey"); }
TEST_F(Sweep, RewritingADataObjectAtTheSameLength) { Of("RewriteData"); }
TEST_F(Sweep, GrowingADataObjectTo1500Bytes) { Of("GrowDataTo1500"); }

// A card that has no room for a copy of the file that changes: what can only go in place leaves
// the old value, the new one or its object hidden and named as damaged, and what a cut left never
// keeps the holder's next write out.
TEST_F(Sweep, ShrinkingInPlaceOnACardWith32BytesFree) {
  OnAFullCard("ShrinkData", 32, Judge::Rewrite::kInPlace);
}
TEST_F(Sweep, ChangingDataOnACardWith2000BytesFree) {
  for (const char* name : {"GrowDataTo1500", "ShrinkData", "CreateCertificate"})
    OnAFullCard(name, 2000);
}
TEST_F(Sweep, RewritingInPlaceOnACardWith32BytesFree) {
  for (const char* name : {"RewriteData", "RegrowData"})
    OnAFullCard(name, 32, Judge::Rewrite::kInPlace);
}
// The object file of 3000 bytes and more has no room for a copy in 2000 bytes either.
TEST_F(Sweep, RewritingInPlaceOnACardWith2000BytesFree) {
  OnAFullCard("RewriteData", 2000, Judge::Rewrite::kInPlace);
}
// Room for a key pair, or a key, twice, and not for a copy of the container files beside them.
constexpr size_t kRoomForTwoPairs = 4400;
TEST_F(Sweep, GeneratingAnRsaKeyPairOnANearlyFullCard) {
  OnAFullCard("GenerateRsa2048", kRoomForTwoPairs);
}
TEST_F(Sweep, ImportingAnRsaKeyOnANearlyFullCard) { OnAFullCard("ImportRsaKey", kRoomForTwoPairs); }
TEST_F(Sweep, ImportingAKeyBlobIntoAFullContainerOnANearlyFullCard) {
  OnAFullCard("CryptImportKey", kRoomForTwoPairs);
}
TEST_F(Sweep, TakingKeysAwayOnACardWith2000BytesFree) {
  for (const char* name : {"DestroyPrivateKey", "DestroyPublicKey", "DeleteContainer"})
    OnAFullCard(name, 2000);
}

}  // namespace
}  // namespace zorv::test
