#include <openssl/rsa.h>

#include "tests/mechanisms/rsa_keys.h"

namespace zorv::test {
namespace {

using CardRsaTest = CardTest;

TEST_F(CardRsaTest, TheSignatureIsTheSameWhoeverHashes) {
  const auto isHash = [](const LoggedCommand& sent) { return sent.ins == 0x2A && sent.p1 == 0x90; };
  for (const bool cardHashes : {true, false}) {
    UseCard(cardHashes ? CardProfile() : CardProfile{.mechanisms = {{CKM_RSA_PKCS}}});
    const ObjPtr key = Placed(Rsa2048().privateKey);
    // Around the 824 bytes that one command carries.
    for (const size_t size : {823, 824, 825, 1648, 2000}) {
      SCOPED_TRACE(size);
      const Bytes message = Counting(size);
      const Bytes signature =
          OpenSslRsa().Sign(RSA_PKCS1_PADDING, EVP_sha256(), OpenSslDigest(EVP_sha256(), message));
      const auto alg = Create(&AlgFactory::CreateSign, CKM_SHA256_RSA_PKCS, key);
      card().ClearLog();
      EXPECT_EQ(InPieces(*alg, message), signature);
      EXPECT_EQ(std::ranges::count_if(card().Log(), isHash), cardHashes ? 1 : 0);
      EXPECT_EQ(card().Log().size(), cardHashes ? 3u : 2u);
    }
  }
}

TEST_F(CardRsaTest, OfALongMessageTheCardHashesTheLastBlockOrWhatIsLeft) {
  const ObjPtr key = Placed(Rsa2048().privateKey);
  // With the I/O size of 1024 bytes the card hashes messages below 896 bytes whole.
  const struct {
    size_t size;
    uint8_t form;  // PSO HASH's P2: 0x80 for a whole message, 0xA0 for a state and a tail.
    size_t tail;
  } cases[] = {
      {895, 0x80, 895}, {896, 0xA0, 64}, {897, 0xA0, 1}, {960, 0xA0, 64}, {1000, 0xA0, 40}};
  for (const auto& [size, form, tail] : cases) {
    SCOPED_TRACE(size);
    const Bytes message = Counting(size);
    const auto alg = Create(&AlgFactory::CreateSign, CKM_SHA256_RSA_PKCS, key);
    card().ClearLog();
    EXPECT_EQ(InOneCall(*alg, message), OpenSslRsa().Sign(RSA_PKCS1_PADDING, EVP_sha256(),
                                                          OpenSslDigest(EVP_sha256(), message)));
    const std::vector<LoggedCommand> log = card().Log();
    const auto hash = std::ranges::find_if(
        log, [](const LoggedCommand& sent) { return sent.ins == 0x2A && sent.p1 == 0x90; });
    ASSERT_NE(hash, log.end());
    EXPECT_EQ(hash->p2, form);
    const ByteView sent = hash->data;
    if (form == 0xA0) {
      ASSERT_EQ(sent[sent.size() - tail - 1], tail) << "the tail's length";
    }
    EXPECT_EQ(Bytes(sent.end() - tail, sent.end()), Bytes(message.end() - tail, message.end()));
  }
}

TEST_F(CardRsaTest, AMechanismListThatArrivesLateDoesNotSplitTheMessage) {
  const ObjPtr key = Placed(Rsa2048().privateKey);
  card().Inject({Effect::Status, Hex("6F00"), /*match=*/Hex("CA0185")});
  const auto alg = Create(&AlgFactory::CreateSign, CKM_SHA256_RSA_PKCS, key);
  ASSERT_EQ(card().ClearFaults(), 0);
  EXPECT_EQ(alg->Update(AsBytes("do not ")), CKR_OK);
  ASSERT_TRUE(token().HasMechanism(CKM_SHA256_RSA_PKCS));
  EXPECT_EQ(InPieces(*alg, AsBytes("pay")),
            Sign(CKM_SHA256_RSA_PKCS, Rsa2048().privateKey, AsBytes("do not pay")).bytes);
}

TEST_F(CardRsaTest, OpenSslVerifiesPssSignatures) {
  const OpenSslRsa openssl;
  const ObjPtr publicKey = Placed(Rsa2048().publicKey), key = Placed(Rsa2048().privateKey);
  const Bytes message = Counting(100);
  const std::tuple<CK_MECHANISM_TYPE, CK_MECHANISM_TYPE, const EVP_MD*> mechanisms[] = {
      {CKM_SHA1_RSA_PKCS_PSS, CKM_SHA_1, EVP_sha1()},
      {CKM_SHA224_RSA_PKCS_PSS, CKM_SHA224, EVP_sha224()},
      {CKM_SHA256_RSA_PKCS_PSS, CKM_SHA256, EVP_sha256()},
      {CKM_SHA384_RSA_PKCS_PSS, CKM_SHA384, EVP_sha384()},
      {CKM_SHA512_RSA_PKCS_PSS, CKM_SHA512, EVP_sha512()}};
  for (const auto& [type, hashType, hash] : mechanisms) {
    SCOPED_TRACE(EVP_MD_get0_name(hash));
    const Bytes digest = OpenSslDigest(hash, message);
    const Mechanism hashing = Pss(type, hashType, 20), largest = Pss(CKM_RSA_PKCS_PSS, hashType, 0);

    Bytes signature = InPieces(*Create(&AlgFactory::CreateSign, hashing, key), message).bytes;
    EXPECT_TRUE(openssl.VerifiesPss(hash, 20, digest, signature));
    EXPECT_EQ(Verify(hashing, publicKey, message, signature), CKR_OK);
    EXPECT_NE(Sign(hashing, key, message).bytes, signature);

    signature = Sign(largest, key, digest).bytes;
    EXPECT_TRUE(openssl.VerifiesPss(hash, 256 - digest.size() - 2, digest, signature));
    EXPECT_EQ(Verify(largest, publicKey, digest, signature), CKR_OK);
  }
  EXPECT_EQ(Sign(Pss(CKM_RSA_PKCS_PSS, CKM_SHA_1, 235), key, Counting(20)), CKR_DATA_INVALID);
  EXPECT_EQ(Sign(Pss(CKM_RSA_PKCS_PSS, CKM_SHA_1, 20), key, Counting(32)), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(Sign(Pss(CKM_SHA1_RSA_PKCS_PSS, CKM_SHA_1, -22), key, message), CKR_GENERAL_ERROR);
}

TEST_F(CardRsaTest, OaepDecryptsPublishedVectors) {
  int checked = 0;
  for (const Vector& vector :
       ReadVectors("asymmetric/RSA/pkcs-1v2-1d2-vec/oaep-vect.txt", "Encryption")) {
    if (vector["Modulus"].size() % 64 != 0) continue;
    EXPECT_EQ(Decrypt(Oaep(CKM_SHA_1), Placed(RsaPair(vector).privateKey), vector["Encryption"]),
              vector["Message"]);
    ++checked;
  }
  EXPECT_EQ(checked, 18);
}

TEST_F(CardRsaTest, OpenSslsOaepDecryptsOnlyWithItsLabel) {
  const ObjPtr key = Placed(Rsa2048().privateKey);
  const Bytes label = Counting(7);
  for (const Bytes& message : {Bytes(), Counting(190)}) {
    const Bytes cipher = OpenSslRsa().Encrypt(RSA_PKCS1_OAEP_PADDING, message, EVP_sha256(), label);
    EXPECT_EQ(Decrypt(Oaep(CKM_SHA256, label), key, cipher), message);
    EXPECT_EQ(Decrypt(Oaep(CKM_SHA256), key, cipher), CKR_GENERAL_ERROR);
    EXPECT_EQ(Decrypt(Oaep(CKM_SHA256, Counting(513)), key, cipher), CKR_MECHANISM_INVALID);
  }
}

TEST_F(CardRsaTest, ImportStripsLeadingZerosAndPadsTheExponent) {
  const auto [publicKey, privateKey] = Rsa2048();
  for (const ObjPtr& key : {publicKey, privateKey}) {
    for (const auto type : {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT}) {
      if (key->HasAttribute(type)) key->SetAttribute(type, Concat({Bytes(1), key->Value(type)}));
    }
    EXPECT_EQ(Placed(key)->Value(CKA_MODULUS).size(), 256u);
  }
  EXPECT_EQ(publicKey->ULong(CKA_MODULUS_BITS), 2048u);
  EXPECT_EQ(Sign(CKM_RSA_PKCS, privateKey, Counting(9)),
            OpenSslRsa().Sign(RSA_PKCS1_PADDING, nullptr, Counting(9)));

  const ObjPtr shortExponent = Rsa2048().privateKey;
  shortExponent->SetAttribute(CKA_PRIVATE_EXPONENT, Hex("01"));
  EXPECT_EQ(Decrypt(CKM_RSA_X_509, Placed(shortExponent), Counting(256)), Counting(256));
}

TEST_F(CardRsaTest, AKeySizeThatCouldNeverSignIsRefusedBeforeAnyCommand) {
  const ObjPtr key = Templates(Rsa2048()).privateKey;
  key->SetAttribute(CKA_MODULUS, Counting(96));
  card().ClearLog();
  EXPECT_EQ(Import(key), CKR_KEY_SIZE_RANGE);
  EXPECT_EQ(GeneratePair(CKM_RSA_PKCS_KEY_PAIR_GEN, Templates(RsaTemplates(768))),
            CKR_KEY_SIZE_RANGE);
  EXPECT_EQ(card().Log().size(), 0u);
}

}  // namespace
}  // namespace zorv::test
