#include "tests/mechanisms/rsa_keys.h"
#include "tokmod/core/objects/ec_params.h"

namespace zorv::test {
namespace {

class CardFaultTest : public CardTest {
 protected:
  KeyPair EcTemplates() {
    const KeyPair pair = Templates(EmptyPair(CKK_EC));
    pair.publicKey->SetAttribute(CKA_EC_PARAMS, kP256Params);
    pair.privateKey->SetAttribute(CKA_EC_PARAMS, kP256Params);
    return pair;
  }

  // The card refuses the command that `match` names, after letting `skip` of them pass.
  void Refuse(const char* match, int skip = 0) {
    card().Inject({Effect::Status, Hex("6581"), Hex(match), skip});
  }
};

TEST_F(CardFaultTest, AFailedGenerationLeavesNoKeyFile) {
  const std::vector<uint16_t> files = card().FileIds();
  // Creating either file, generating, and reading the public key.
  for (const auto& [command, skip] : {std::pair{"E0", 0}, {"E0", 1}, {"46", 0}, {"B4", 0}}) {
    for (const bool rsa : {true, false}) {
      SCOPED_TRACE(testing::Message() << command << ' ' << skip << (rsa ? " RSA" : " EC"));
      const KeyPair pair = rsa ? Templates(RsaTemplates(1024)) : EcTemplates();
      Refuse(command, skip);
      EXPECT_EQ(GeneratePair(rsa ? CKM_RSA_PKCS_KEY_PAIR_GEN : CKM_EC_KEY_PAIR_GEN, pair),
                CKR_DEVICE_ERROR);
      EXPECT_EQ(card().FileIds(), files);
      EXPECT_EQ(KeyFidOf(*pair.publicKey) | KeyFidOf(*pair.privateKey), 0u);
    }
  }
}

// Nothing stores the objects of a pair generated here, as if an enrolment had been cut short. Its
// key files may still be a key's whose object is damaged: the next pair takes other ids, and no
// file is deleted or created over.
TEST_F(CardFaultTest, AKeyFileLeftBehindIsNeverDeletedNorTakenOver) {
  const KeyPair first = Templates(RsaTemplates(1024));
  ASSERT_EQ(GeneratePair(CKM_RSA_PKCS_KEY_PAIR_GEN, first), CKR_OK);
  const std::vector<uint16_t> ids = {static_cast<uint16_t>(KeyFidOf(*first.publicKey)),
                                     static_cast<uint16_t>(KeyFidOf(*first.privateKey))};
  const KeyPair second = Templates(RsaTemplates(1024));
  card().ClearLog();
  ASSERT_EQ(GeneratePair(CKM_RSA_PKCS_KEY_PAIR_GEN, second), CKR_OK);
  EXPECT_NE(KeyFidOf(*second.privateKey), KeyFidOf(*first.privateKey));
  EXPECT_NE(KeyFidOf(*second.publicKey), KeyFidOf(*first.publicKey));
  for (const LoggedCommand& command : card().Log()) {
    EXPECT_NE(command.ins, 0xE4) << "a DELETE FILE";
    if (command.ins == 0xE0) {
      EXPECT_EQ(command.status, 0x9000);
    }
  }
  for (const uint16_t id : ids) EXPECT_TRUE(std::ranges::count(card().FileIds(), id)) << id;
}

TEST_F(CardFaultTest, AKeyThatWasNotWrittenGetsNoFileAndNoId) {
  const std::vector<uint16_t> files = card().FileIds();
  const auto expectUnwritten = [&](const ObjPtr& key, CK_RV result) {
    key->SetAttributeBool(CKA_TOKEN, true);
    EXPECT_EQ(Import(key), result);
    EXPECT_FALSE(key->HasAttribute(CKA_KEY_FID));
    EXPECT_EQ(card().FileIds(), files);
  };
  Refuse("E7", 1);
  expectUnwritten(Rsa2048().privateKey, CKR_DEVICE_ERROR);
  Refuse("E5");
  expectUnwritten(SecretKey(CKK_AES, Counting(16)), CKR_DEVICE_ERROR);
  expectUnwritten(SecretKey(CKK_AES), CKR_OK);
  expectUnwritten(SecretKey(CKK_GENERIC_SECRET, Counting(16)), CKR_OK);
  expectUnwritten(EmptyPair(CKK_DH).privateKey, CKR_OK);
}

TEST_F(CardFaultTest, ShortCoordinatesArePadded) {
  const Bytes x = Counting(31), y = Counting(32);
  card().Inject({Effect::Data, Concat({Hex("861F"), x, Hex("8720"), y}), Hex("B4")});
  const KeyPair pair = EcTemplates();
  ASSERT_EQ(GeneratePair(CKM_EC_KEY_PAIR_GEN, pair), CKR_OK);
  EXPECT_EQ(ToBytes(pair.publicKey->Value(CKA_EC_POINT)), Concat({Hex("00"), x, y}));
}

TEST_F(CardFaultTest, AnAnswerOfTheWrongLengthNeverReachesTheCaller) {
  const KeyPair ec = EcTemplates();
  ASSERT_EQ(GeneratePair(CKM_EC_KEY_PAIR_GEN, ec), CKR_OK);
  AlgFactory::MultiPartPtr digest;
  ASSERT_EQ(factory().CreateDigest(Mechanism(CKM_SHA256), digest), CKR_OK);
  const auto expectRefused = [&](Alg& alg, const char* command, size_t size) {
    for (const size_t answered : {size - 1, size + 1}) {
      card().Inject({Effect::Data, Counting(answered), Hex(command)});
      Bytes out(size + 1);
      CK_ULONG capacity = size;
      EXPECT_EQ(alg.Execute(Counting(20), {out.data(), &capacity}), CKR_DEVICE_ERROR) << command;
      EXPECT_EQ(out, Bytes(size + 1));
      EXPECT_EQ(card().ClearFaults(), 0);
    }
  };
  expectRefused(*digest, "2A90", 32);
  expectRefused(*Create(&AlgFactory::CreateSign, CKM_ECDSA, ec.privateKey), "2A9E", 64);
  const ObjPtr rsa = Placed(Rsa2048().privateKey);
  expectRefused(*Create(&AlgFactory::CreateSign, CKM_RSA_PKCS, rsa), "2A80", 256);
  expectRefused(*Create(&AlgFactory::CreateSign, CKM_SHA256_RSA_PKCS, rsa), "2A9E", 256);
}

TEST_F(CardFaultTest, ADecryptionThatFailsHalfWayLeavesZerosAndCanBeRepeated) {
  const Mechanism cbc{CKM_AES_CBC, Counting(16)};
  const Bytes plain = Counting(2048);
  const Bytes cipher = Encrypt(cbc, SecretKey(CKK_AES, Counting(16)), plain).bytes;
  const auto alg =
      Create(&AlgFactory::CreateDecrypt, cbc, Placed(SecretKey(CKK_AES, Counting(16))));
  Bytes out(plain.size(), 0xAA);
  CK_ULONG size = out.size();
  Refuse("2A", 1);
  EXPECT_EQ(alg->Update(cipher, {out.data(), &size}), CKR_DEVICE_ERROR);
  EXPECT_EQ(out, Bytes(plain.size()));
  EXPECT_EQ(InPieces(*alg, cipher), plain);
}

}  // namespace
}  // namespace zorv::test
