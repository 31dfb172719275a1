/*
 * Checks how mechanisms are looked up and which side does the work, software or card. The first
 * test counts the entries of the software table; the AlgLifeTest cases cover the state of one
 * algorithm across Init, Update and Execute, and its handling of null pointers. The FactoryTest
 * cases have a card, and its command log serves as a witness: it is cleared, a call is made, and
 * an empty log means that software did the work.
 */
#include "tests/mechanisms/rsa_keys.h"
#include "tokmod/mechanisms/soft_alg_table.h"

namespace zorv::test {
namespace {

TEST(SoftAlgTableTest, NoRowHidesAnother) {
  int rows = 0, mechanisms = 0;
  for (CK_MECHANISM_TYPE type = 0; type <= CKM_AES_CBC_PAD; ++type) {
    const int before = rows;
    for (int kind = ALG_OP_ENCRYPT; kind <= ALG_OP_IMPORT; ++kind) {
      // Each pair of mechanism and operation counts once. Two rows for the same pair would leave
      // one unreachable and the total below the number of rows, so a row added to the table has to
      // raise the first count below.
      rows += SoftAlgs().Create(type, AlgOperation(kind)) != nullptr;
    }
    mechanisms += rows != before;
  }
  EXPECT_EQ(rows, 102);
  EXPECT_EQ(mechanisms, 60);
}

using AlgLifeTest = MechanismTest;

TEST_F(AlgLifeTest, InitStartsAfreshAndAFailedOneStopsAllWork) {
  const ObjPtr key = SecretKey(CKK_AES, Counting(16));
  const Mechanism cbc{CKM_AES_CBC_PAD, Counting(16)};
  const auto alg = Create(&AlgFactory::CreateEncrypt, cbc, key);
  Bytes out(64);
  CK_ULONG size = out.size();
  // Forty bytes are two AES blocks and 8 bytes over, so work is half done when Init is called
  // again.
  ASSERT_EQ(alg->Update(Counting(40), {out.data(), &size}), CKR_OK);

  EXPECT_EQ(alg->Init(cbc, SecretKey(CKK_AES, Counting(3))), CKR_KEY_SIZE_RANGE);
  EXPECT_EQ(InOneCall(*alg, Counting(16)), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(InPieces(*alg, Counting(16)), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(InPieces(*alg, {}), CKR_OPERATION_NOT_INITIALIZED);

  ASSERT_EQ(alg->Init(cbc, key), CKR_OK);
  EXPECT_EQ(InPieces(*alg, Counting(20)), Encrypt(cbc, key, Counting(20)).bytes);
}

TEST_F(AlgLifeTest, MissingPointersAreRefused) {
  const ByteView lengthOnly = AsBytes(nullptr, 256);
  const ObjPtr key = Rsa2048().publicKey;
  const auto alg = Create(&AlgFactory::CreateEncrypt, CKM_RSA_PKCS, key);
  Bytes out(512);
  CK_ULONG size = out.size();
  EXPECT_EQ(alg->Execute(lengthOnly, {out.data(), &size}), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(alg->Update(lengthOnly, {out.data(), &size}), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(alg->Execute(Counting(1), {out.data(), nullptr}), CKR_ARGUMENTS_BAD);
  // A null signature of 256 bytes has the right length for a 2048-bit key, so a length check alone
  // would let it through.
  EXPECT_EQ(Verify(CKM_RSA_PKCS, key, Counting(1), lengthOnly), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(Encrypt(CKM_AES_ECB, nullptr, {}), CKR_ARGUMENTS_BAD);
}

using FactoryTest = CardTest;

TEST_F(FactoryTest, OnlyATokenKeyWithAKeyFileGoesToTheCard) {
  const Bytes cipher = Encrypt(CKM_AES_ECB, SecretKey(CKK_AES, Counting(16)), Counting(16)).bytes;
  // The key object dies with this statement but its file stays, since Import deletes files of
  // expired keys only when it next runs. Another Import in this test would take the slot's key
  // away.
  const CK_ULONG slot = KeyFidOf(*Placed(SecretKey(CKK_AES, Counting(16))));
  for (const auto& [onToken, fid] : {std::pair{true, slot}, {true, 0}, {false, slot}}) {
    const ObjPtr key = SecretKey(CKK_AES, Counting(16));
    key->SetAttributeBool(CKA_TOKEN, onToken);
    key->SetAttributeULong(CKA_KEY_FID, fid);
    const bool onCard = onToken && fid != 0;
    card().ClearLog();
    EXPECT_EQ(Encrypt(CKM_AES_ECB, key, Counting(16)), cipher);
    EXPECT_EQ(card().Log().empty(), !onCard);
    EXPECT_EQ(Sign(CKM_SHA256_HMAC, key, {}).result, onCard ? kNotSupported : CKR_OK);
  }
}

TEST_F(FactoryTest, ACardKeyWorksWithItsLengthInPlaceOfItsValue) {
  const Bytes cipher = Encrypt(CKM_DES3_ECB, SecretKey(CKK_DES3, Counting(24)), Counting(8)).bytes;
  const ObjPtr key = Placed(SecretKey(CKK_DES3, Counting(24)));
  key->SetAttribute(CKA_VALUE, {});
  EXPECT_EQ(Encrypt(CKM_DES3_ECB, key, Counting(8)), CKR_KEY_SIZE_RANGE);
  // The card holds the value, but the length is still checked against the key type, so the object
  // has to state it.
  key->SetAttributeULong(CKA_VALUE_LEN, 24);
  EXPECT_EQ(Encrypt(CKM_DES3_ECB, key, Counting(8)), cipher);
  key->SetAttributeULong(CKA_KEY_TYPE, CKK_DES);
  EXPECT_EQ(Encrypt(CKM_DES_ECB, key, Counting(8)), CKR_KEY_SIZE_RANGE);
}

TEST_F(FactoryTest, TokenKeysThatTheCardCannotUseWorkWithoutIt) {
  const ObjPtr inSoftware = SecretKey(CKK_RC2, Counting(16)),
               key = SecretKey(CKK_RC2, Counting(16));
  key->SetAttributeBool(CKA_TOKEN, true);
  key->SetAttributeULong(CKA_KEY_FID, kSecretKeySlotBase + 1);
  // The first four bytes are the effective key bits in little-endian order, 0x80 or 128; the other
  // eight are the IV that the CBC modes read.
  const Bytes parameter = Hex("80000000 0102030405060708");
  card().ClearLog();
  for (const CK_MECHANISM_TYPE type : {CKM_RC2_ECB, CKM_RC2_CBC, CKM_RC2_CBC_PAD, CKM_RC4}) {
    const Bytes cipher = Encrypt({type, parameter}, inSoftware, Counting(24)).bytes;
    EXPECT_EQ(Encrypt({type, parameter}, key, Counting(24)), cipher);
    EXPECT_EQ(Decrypt({type, parameter}, key, cipher), Counting(24));
  }

  const KeyPair pair = Templates(EmptyPair(CKK_DH));
  pair.publicKey->SetAttribute(CKA_PRIME, Hex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"));
  pair.publicKey->SetAttribute(CKA_BASE, Hex("03"));
  EXPECT_EQ(GeneratePair(CKM_DH_PKCS_KEY_PAIR_GEN, pair), CKR_OK);
  EXPECT_EQ(card().Log().size(), 0u);
}

// The card hashes only SHA-1 and SHA-256, whatever else it lists.
TEST_F(FactoryTest, DigestsGoToACardThatListsThem) {
  UseCard({.mechanisms = {{CKM_SHA_1, CKM_MD5, CKM_SHA384}}});
  // A digest goes to the card only if two conditions hold. SHA-1 is listed and the card can hash
  // it; SHA-256 is not listed; MD5 and SHA-384 are listed but beyond the card. So only the first
  // leaves a log.
  const std::pair<CK_MECHANISM_TYPE, const EVP_MD*> digests[] = {{CKM_SHA_1, EVP_sha1()},
                                                                 {CKM_SHA256, EVP_sha256()},
                                                                 {CKM_MD5, EVP_md5()},
                                                                 {CKM_SHA384, EVP_sha384()}};
  for (const auto& [type, hash] : digests) {
    AlgFactory::MultiPartPtr alg;
    ASSERT_EQ(factory().CreateDigest(Mechanism(type), alg), CKR_OK);
    card().ClearLog();
    EXPECT_EQ(InOneCall(*alg, Counting(9)), OpenSslDigest(hash, Counting(9)));
    EXPECT_EQ(card().Log().empty(), type != CKM_SHA_1) << type;
  }
}

}  // namespace
}  // namespace zorv::test
