/*
 * Tests wrapping secret keys under an RSA public key and unwrapping them with the private key on
 * the card. Wrap and Unwrap follow the same path: they create the cipher for the mechanism, hand
 * it to a wrapping algorithm, and run that. Unwrap leaves the result in the new key and returns
 * its value, so a round trip can be compared directly. Other tests change attributes of either key
 * and expect the matching refusal.
 */
#include <openssl/rsa.h>

#include "base/byte_writer.h"
#include "tests/mechanisms/rsa_keys.h"

namespace zorv::test {
namespace {

// Only a token's key may unwrap, so these tests always have a card.
class KeyWrappingTest : public CardTest {
 protected:
  Outcome Wrap(const Mechanism& mechanism, const ObjPtr& wrappingKey, const ObjPtr& key) {
    const auto cipher = Create(&AlgFactory::CreateEncrypt, mechanism, wrappingKey);
    AlgFactory::AlgPtr alg;
    // The algorithm is built on `cipher`, which is declared first and so is destroyed last.
    RETURN_IF_FAILED(factory().CreateWrap(mechanism, wrappingKey, key, *cipher, alg));
    return InOneCall(*alg, {});
  }

  Outcome Unwrap(const Mechanism& mechanism, const ObjPtr& unwrappingKey, ByteView wrapped,
                 const ObjPtr& newKey) {
    const auto cipher = Create(&AlgFactory::CreateDecrypt, mechanism, unwrappingKey);
    AlgFactory::AlgPtr alg;
    RETURN_IF_FAILED(factory().CreateUnwrap(mechanism, unwrappingKey, newKey, *cipher, alg));
    RETURN_IF_FAILED(alg->Execute(wrapped));
    return ToBytes(newKey->Value(CKA_VALUE));
  }

  const KeyPair rsa_ = Rsa2048();
};

TEST_F(KeyWrappingTest, AKeyThatStartsWithZerosComesBackWhole) {
  const ObjPtr unwrappingKey = Placed(rsa_.privateKey);
  const std::pair<CK_KEY_TYPE, size_t> keys[] = {{CKK_DES, 8},  {CKK_DES3, 16}, {CKK_DES3, 24},
                                                 {CKK_AES, 16}, {CKK_AES, 32},  {CKK_RC4, 11}};
  for (const CK_MECHANISM_TYPE mechanism : {CKM_RSA_PKCS, CKM_RSA_X_509}) {
    for (const auto& [type, length] : keys) {
      // Two zero bytes lead the value: for 8 bytes it is 00 00 and then 01 to 06. CKM_RSA_X_509
      // adds no padding to mark where the key starts, so the unwrap has to restore the zeros from
      // the length the new key should have.
      const Bytes value = PadLeft(Counting(length - 2), length);
      const ObjPtr key = SecretKey(type, value), newKey = SecretKey(type);
      for (const ObjPtr& each : {key, newKey}) each->SetAttributeBool(CKA_TOKEN, type == CKK_AES);
      // RC4 keys have no fixed length, so the template has to give it.
      if (type == CKK_RC4) newKey->SetAttributeULong(CKA_VALUE_LEN, length);
      const Bytes wrapped = Wrap(mechanism, rsa_.publicKey, key).bytes;
      EXPECT_EQ(Unwrap(mechanism, unwrappingKey, wrapped, newKey), value) << type;
    }
  }
}

TEST_F(KeyWrappingTest, OpenSslReadsAWrappedKey) {
  const Bytes wrapped = Wrap(CKM_RSA_PKCS, rsa_.publicKey, SecretKey(CKK_AES, Counting(16))).bytes;
  EXPECT_EQ(OpenSslRsa().Decrypt(RSA_PKCS1_PADDING, wrapped), Counting(16));
}

TEST_F(KeyWrappingTest, TheKeysAttributesRuleTheWrap) {
  const Bytes onlyAes = ByteWriter().Le32(CKA_KEY_TYPE).Le32(4).Le32(CKK_AES).Take();
  const Bytes onlyDes = ByteWriter().Le32(CKA_KEY_TYPE).Le32(4).Le32(CKK_DES).Take();
  CK_KEY_TYPE aes = CKK_AES;
  // This template holds an address in the caller's memory in place of the value, and must be
  // refused, not followed.
  const Bytes withPointer = ToBytes(BytesOf(CK_ATTRIBUTE{CKA_KEY_TYPE, &aes, sizeof aes}));
  const struct {
    bool onWrappingKey;
    CK_ATTRIBUTE_TYPE type;
    Bytes value;
    CK_RV result;
  } cases[] = {{false, CKA_EXTRACTABLE, {CK_FALSE}, CKR_KEY_UNEXTRACTABLE},
               {false, CKA_VALUE, {}, kNotFound},
               {true, CKA_WRAP, {CK_FALSE}, CKR_GENERAL_ERROR},
               {true, CKA_TRUSTED, {CK_FALSE}, CKR_GENERAL_ERROR},
               {true, CKA_WRAP_TEMPLATE, onlyAes, CKR_OK},
               {true, CKA_WRAP_TEMPLATE, Concat({onlyAes, onlyDes}), CKR_OBJECT_HANDLE_INVALID},
               {true, CKA_WRAP_TEMPLATE, withPointer, CKR_GENERAL_ERROR}};
  for (const auto& [onWrappingKey, type, value, result] : cases) {
    const ObjPtr wrappingKey = Rsa2048().publicKey, key = SecretKey(CKK_AES, Counting(16));
    // Set in every case, so the wrapping key has to be trusted; the CKR_OK case depends on Rsa2048
    // giving a public key that already is.
    key->SetAttributeBool(CKA_WRAP_WITH_TRUSTED, true);
    (onWrappingKey ? wrappingKey : key)->SetAttribute(type, value);
    EXPECT_EQ(Wrap(CKM_RSA_PKCS, wrappingKey, key).result, result) << type;
  }
}

TEST_F(KeyWrappingTest, UnwrappingNeedsAPermittedTokenKeyAndASensibleLength) {
  const Bytes wrapped = Wrap(CKM_RSA_X_509, rsa_.publicKey, SecretKey(CKK_DES, Counting(8))).bytes;
  const ObjPtr newKey = SecretKey(CKK_DES);
  // This must come before Placed, which turns the same object into a token key.
  EXPECT_EQ(Unwrap(CKM_RSA_X_509, rsa_.privateKey, wrapped, newKey), CKR_GENERAL_ERROR);

  const ObjPtr onCard = Placed(rsa_.privateKey);
  newKey->SetAttributeULong(CKA_VALUE_LEN, 0x7FFFFFFF);
  EXPECT_EQ(Unwrap(CKM_RSA_X_509, onCard, wrapped, newKey), CKR_TEMPLATE_INCONSISTENT);
  // The absurd length is still set, so this also shows that the permission is checked before the
  // length.
  onCard->SetAttributeBool(CKA_UNWRAP, false);
  EXPECT_EQ(Unwrap(CKM_RSA_X_509, onCard, wrapped, newKey), CKR_GENERAL_ERROR);
}

}  // namespace
}  // namespace zorv::test
