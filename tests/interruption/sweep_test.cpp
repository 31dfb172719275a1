#include <iostream>
#include <map>
#include <set>

#include "base/hex.h"
#include "tests/interruption/judge.h"
#include "tests/interruption/sweep.h"

namespace zorv::test {
namespace {

// Every run that went wrong, gathered by what went wrong, with the positions where it did.
class Findings {
 public:
  using Cut = std::pair<size_t, uint8_t>;  // a position of the trace, and its instruction

  void Add(const char* effect, size_t position, uint8_t instruction, const std::string& what) {
    auto& positions = groups_[{effect, what}];
    if (positions.empty() || positions.back().first != position)
      positions.emplace_back(position, instruction);
    harmed_[effect].insert(position);
  }

  bool Empty() const { return groups_.empty(); }

  std::string Harmed(const char* effect) const {
    const auto found = harmed_.find(effect);
    return std::to_string(found == harmed_.end() ? 0 : found->second.size());
  }

  // One line for each effect and finding: "Remove at 3(A4)-7(D6) 9(E4): ...", each position with
  // the instruction of the command that it cut.
  std::string Table() const {
    std::string text;
    for (const auto& [key, positions] : groups_) {
      text += "  " + key.first + " at";
      for (size_t first = 0, last; first < positions.size(); first = last + 1) {
        for (last = first; last + 1 < positions.size() &&
                           positions[last + 1].first == positions[last].first + 1;) {
          ++last;
        }
        text += " " + Position(positions[first]);
        if (last != first) text += "-" + Position(positions[last]);
      }
      text += ": " + key.second + "\n";
    }
    return text;
  }

 private:
  static std::string Position(const Cut& cut) {
    return std::to_string(cut.first) + "(" + BytesToHex(Bytes{cut.second}) + ")";
  }

  std::map<std::pair<std::string, std::string>, std::vector<Cut>> groups_;
  std::map<std::string, std::set<size_t>> harmed_;
};

constexpr uint8_t kUpdateBinary = 0xD6;

class Sweep : public Interruption {
 protected:
  // Cuts the operation at every command of its uninterrupted trace with every effect, each on a
  // clone of the prepared card, and has the judge look at what each cut left.
  void Of(const std::string& name, const std::vector<NamedCut>& cuts = Interruptions()) {
    const Operation& operation = FindOperation(name);
    Judge judge(name);
    const SimulatedCard clean = start(operation).Clone();
    std::vector<LoggedCommand> trace;
    const Outcome uninterrupted = RunOn(clean, operation, {}, &trace);
    ASSERT_TRUE(uninterrupted.ok()) << uninterrupted.Text();
    ASSERT_FALSE(trace.empty());
    const auto learned = judge.Learn(start(operation).Clone(), clean);
    ASSERT_TRUE(learned.empty()) << testing::PrintToString(learned);

    Findings findings;
    std::string summary = name + ", " + std::to_string(trace.size()) + " commands, harmed:";
    for (const auto& [effect, cut] : cuts) {
      for (size_t position = 0; position < trace.size(); ++position) {
        const SimulatedCard card = start(operation).Clone();
        Fault fault = cut;
        fault.skip = static_cast<int>(position);
        std::vector<std::string> verdict;
        try {
          verdict = judge.Verdict(card, RunOn(card, operation, fault));
        } catch (const std::exception& error) {
          verdict = {std::string("the run failed: ") + error.what()};
        }
        for (const std::string& what : verdict)
          findings.Add(effect, position, trace[position].ins, what);
      }
      summary += std::string(" ") + effect + " " + findings.Harmed(effect) + "/" +
                 std::to_string(trace.size());
    }
    std::cout << summary << "\n";
    EXPECT_TRUE(findings.Empty()) << summary << "\n" << findings.Table();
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

}  // namespace
}  // namespace zorv::test
