/*
 * Tests key and pair generation in software and on a card. SecretTemplate and Templates mark the
 * objects as token objects only in a card run, which is what sends the work there. Generated keys
 * are judged by use: secret values must have the expected length and differ from one another, and
 * ciphertexts or signatures made with the keys must check out. Templates that do not fit the
 * mechanism have to be refused, in some cases with a different code on the card.
 */
#include "tests/mechanisms/rsa_keys.h"

namespace zorv::test {
namespace {

class KeyGenerationTest : public BothPlacesTest {
 protected:
  ObjPtr SecretTemplate(CK_KEY_TYPE type, std::optional<CK_ULONG> length) {
    const ObjPtr key = SecretKey(type);
    key->SetAttributeBool(CKA_TOKEN, OnCard());
    if (length) key->SetAttributeULong(CKA_VALUE_LEN, *length);
    return key;
  }
};

TEST_P(KeyGenerationTest, SecretKeysGetTheRequestedOrTheUsualLength) {
  const struct {
    CK_MECHANISM_TYPE mechanism;
    CK_KEY_TYPE type;
    std::optional<CK_ULONG> requested;
    size_t length;
    // Left empty for key types that get no key file, even in a card run.
    std::optional<CK_MECHANISM_TYPE> cardCipher;
  } cases[] = {{CKM_DES_KEY_GEN, CKK_DES, {}, 8, CKM_DES_ECB},
               {CKM_DES3_KEY_GEN, CKK_DES3, {}, 24, CKM_DES3_ECB},
               {CKM_DES3_KEY_GEN, CKK_DES3, 16, 16, CKM_DES3_ECB},
               {CKM_AES_KEY_GEN, CKK_AES, {}, 16, CKM_AES_ECB},
               {CKM_AES_KEY_GEN, CKK_AES, 32, 32, CKM_AES_ECB},
               {CKM_RC2_KEY_GEN, CKK_RC2, {}, 5},
               {CKM_RC4_KEY_GEN, CKK_RC4, 256, 256},
               {CKM_GENERIC_SECRET_KEY_GEN, CKK_GENERIC_SECRET, {}, 64}};
  for (const auto& [mechanism, type, requested, length, cardCipher] : cases) {
    SCOPED_TRACE(mechanism);
    const ObjPtr earlier = SecretTemplate(type, requested), key = SecretTemplate(type, requested);
    ASSERT_EQ(GenerateKey(mechanism, earlier), CKR_OK);
    ASSERT_EQ(GenerateKey(mechanism, key), CKR_OK);
    const ByteView value = key->Value(CKA_VALUE);
    EXPECT_EQ(value.size(), length);
    EXPECT_FALSE(Equal(value, earlier->Value(CKA_VALUE)));
    EXPECT_EQ(KeyFidOf(*key) != 0, OnCard() && cardCipher);
    if (!cardCipher) continue;
    // The second key has the same value but is never placed on the card, so equal ciphertexts show
    // that the card's key file and CKA_VALUE agree.
    EXPECT_EQ(Encrypt(*cardCipher, key, Counting(32)),
              Encrypt(*cardCipher, SecretKey(type, value), Counting(32)).bytes);
  }
}

TEST_P(KeyGenerationTest, ATemplateThatDoesNotFitIsRefused) {
  EXPECT_EQ(GenerateKey(CKM_AES_KEY_GEN, SecretTemplate(CKK_DES, {})), CKR_TEMPLATE_INCONSISTENT);
  EXPECT_EQ(GenerateKey(CKM_AES_KEY_GEN, SecretTemplate(CKK_AES, 20)), CKR_TEMPLATE_INCONSISTENT);
  EXPECT_EQ(GenerateKey(CKM_RC4_KEY_GEN, SecretTemplate(CKK_RC4, 0)), CKR_TEMPLATE_INCONSISTENT);
  EXPECT_EQ(GenerateKey(CKM_DES3_KEY_GEN, SecretTemplate(CKK_DES3, 8)),
            OnCard() ? CKR_ARGUMENTS_BAD : CKR_TEMPLATE_INCONSISTENT);
  EXPECT_EQ(GeneratePair(CKM_RSA_PKCS_KEY_PAIR_GEN, Templates(EmptyPair(CKK_EC))),
            CKR_ARGUMENTS_BAD);
  EXPECT_EQ(GeneratePair(CKM_RSA_PKCS_KEY_PAIR_GEN, Templates(RsaTemplates(8704))),
            CKR_KEY_SIZE_RANGE);
  EXPECT_EQ(GeneratePair(CKM_DH_PKCS_KEY_PAIR_GEN, Templates(EmptyPair(CKK_DH))),
            CKR_TEMPLATE_INCONSISTENT);
}

TEST_P(KeyGenerationTest, RsaPairsWorkAndIgnoreTheTemplatesExponent) {
  for (const auto& [mechanism, bits] :
       {std::pair{CKM_RSA_PKCS_KEY_PAIR_GEN, 1024u}, {CKM_RSA_X9_31_KEY_PAIR_GEN, 512u}}) {
    const KeyPair pair = Templates(RsaTemplates(bits));
    // The template asks for 3, yet both keys must come out with 65537.
    pair.publicKey->SetAttribute(CKA_PUBLIC_EXPONENT, Hex("03"));
    ASSERT_EQ(GeneratePair(mechanism, pair), CKR_OK);
    for (const ObjPtr& key : {pair.publicKey, pair.privateKey}) {
      EXPECT_EQ(key->Value(CKA_MODULUS).size(), bits / 8);
      EXPECT_EQ(ToBytes(key->Value(CKA_PUBLIC_EXPONENT)), Hex("010001"));
    }
    // A card run leaves the private exponent on the card, so the object must not carry one.
    EXPECT_EQ(pair.privateKey->Value(CKA_PRIVATE_EXPONENT).empty(), OnCard());

    const Bytes signature = Sign(CKM_SHA256_RSA_PKCS, pair.privateKey, Counting(9)).bytes;
    EXPECT_EQ(Verify(CKM_SHA256_RSA_PKCS, pair.publicKey, Counting(9), signature), CKR_OK);
    // PKCS #1 v1.5 adds 11 bytes of padding and 19 of hash identifier. SHA-256 needs 32 + 30 = 62
    // bytes and fits a 64-byte modulus; SHA-512 needs 94 and does not.
    const CK_RV tooShort = OnCard() ? CKR_ARGUMENTS_BAD : CKR_GENERAL_ERROR;
    EXPECT_EQ(Sign(CKM_SHA512_RSA_PKCS, pair.privateKey, {}).result,
              bits == 512 ? tooShort : CKR_OK);
  }
}

RUN_IN_BOTH_PLACES(KeyGenerationTest);

}  // namespace
}  // namespace zorv::test
