#include <openssl/evp.h>

#include "tests/pkcs11/pkcs11_test.h"

namespace zorv::test {
namespace {

const Bytes kData(32, 0x42);

// The 1024-bit group of RFC 2409, section 6.2, with the generator 2.
const Bytes kDhPrime =
    Hex("FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A0879"
        "8E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B"
        "0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF");

class LoginRules : public Pkcs11Test {
 protected:
  void SetUp() override {
    Pkcs11Test::SetUp();
    session = UserSession();
    rsa = GenerateRsa(*session, 1024, Attributes().True({CKA_UNWRAP, CKA_SIGN_RECOVER}));
    const Attributes wrapper = Attributes().True({CKA_WRAP});
    Require(p11().C_SetAttributeValue(*session, rsa.publicKey, wrapper.Data(), wrapper.Count()));
    tokenAes = session->Create(Attributes(CKO_SECRET_KEY)
                                   .ULong(CKA_KEY_TYPE, CKK_AES)
                                   .True({CKA_TOKEN, CKA_ENCRYPT, CKA_DECRYPT, CKA_EXTRACTABLE})
                                   .Value(CKA_VALUE, Bytes(16, 3)));
    dh = session->GenerateKeyPair(CKM_DH_PKCS_KEY_PAIR_GEN,
                                  Attributes().Value(CKA_PRIME, kDhPrime).Value(CKA_BASE, Bytes{2}),
                                  Attributes().True({CKA_DERIVE}));
  }

  std::unique_ptr<TokenSession> session;
  KeyPair rsa, dh;
  CK_OBJECT_HANDLE tokenAes;
};

// Whatever was started or made while the user was logged in, nothing with a token key or a
// private one goes on after the logout.
TEST_F(LoginRules, NoKeyThatNeedsTheUserWorksAfterTheLogout) {
  CK_SESSION_HANDLE handle;
  CK_MECHANISM sha256Rsa{CKM_SHA256_RSA_PKCS}, pkcs{CKM_RSA_PKCS}, ecb{CKM_AES_ECB};
  const Bytes publicValue = session->Get(dh.publicKey, CKA_VALUE);
  CK_MECHANISM derive{CKM_DH_PKCS_DERIVE, const_cast<uint8_t*>(publicValue.data()),
                      publicValue.size()};
  const Attributes secret =
      Attributes(CKO_SECRET_KEY).ULong(CKA_KEY_TYPE, CKK_AES).ULong(CKA_VALUE_LEN, 16);
  Bytes out(256), wrapped = session->Encrypt(pkcs, rsa.publicKey, Bytes(16, 9));
  CK_ULONG size = out.size();
  CK_OBJECT_HANDLE made;

  const struct {
    const char* name;
    std::function<CK_RV()> start;  // while logged in
    std::function<CK_RV()> call;   // after the logout
  } cases[] = {
      {"C_SignUpdate", [&] { return p11().C_SignInit(handle, &sha256Rsa, rsa.privateKey); },
       [&] { return p11().C_SignUpdate(handle, In(kData), kData.size()); }},
      {"C_SignFinal", [&] { return p11().C_SignInit(handle, &sha256Rsa, rsa.privateKey); },
       [&] { return p11().C_SignFinal(handle, out.data(), &size); }},
      {"C_SignRecover", [&] { return p11().C_SignRecoverInit(handle, &pkcs, rsa.privateKey); },
       [&] { return p11().C_SignRecover(handle, In(kData), kData.size(), out.data(), &size); }},
      {"C_EncryptUpdate", [&] { return p11().C_EncryptInit(handle, &ecb, tokenAes); },
       [&] { return p11().C_EncryptUpdate(handle, In(kData), kData.size(), out.data(), &size); }},
      {"C_DecryptFinal", [&] { return p11().C_DecryptInit(handle, &ecb, tokenAes); },
       [&] { return p11().C_DecryptFinal(handle, out.data(), &size); }},
      {"C_WrapKey", [] { return CKR_OK; },
       [&] { return p11().C_WrapKey(handle, &pkcs, rsa.publicKey, tokenAes, out.data(), &size); }},
      {"C_UnwrapKey", [] { return CKR_OK; },
       [&] {
         return p11().C_UnwrapKey(handle, &pkcs, rsa.privateKey, wrapped.data(), wrapped.size(),
                                  secret.Data(), secret.Count(), &made);
       }},
      {"C_DeriveKey", [] { return CKR_OK; },
       [&] {
         return p11().C_DeriveKey(handle, &derive, dh.privateKey, secret.Data(), secret.Count(),
                                  &made);
       }},
  };
  for (const auto& [name, start, call] : cases) {
    SCOPED_TRACE(name);
    const TokenSession fresh(token.slot());
    handle = fresh;
    ASSERT_EQ(start(), CKR_OK);
    ASSERT_EQ(p11().C_Logout(handle), CKR_OK);
    size = out.size();
    EXPECT_EQ(call(), CKR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(fresh.Login(), CKR_OK);
  }
  // The same calls work with the user logged in.
  handle = *session;
  EXPECT_EQ(p11().C_UnwrapKey(handle, &pkcs, rsa.privateKey, wrapped.data(), wrapped.size(),
                              secret.Data(), secret.Count(), &made),
            CKR_OK);
  EXPECT_EQ(p11().C_DeriveKey(handle, &derive, dh.privateKey, secret.Data(), secret.Count(), &made),
            CKR_OK);
}

TEST_F(LoginRules, ARefusedStepLeavesTheOperationToFinishAfterTheLogin) {
  CK_MECHANISM sha256Rsa{CKM_SHA256_RSA_PKCS};
  ASSERT_EQ(p11().C_SignInit(*session, &sha256Rsa, rsa.privateKey), CKR_OK);
  ASSERT_EQ(p11().C_SignUpdate(*session, In(kData), kData.size()), CKR_OK);
  ASSERT_EQ(p11().C_Logout(*session), CKR_OK);
  Bytes signature(128);
  CK_ULONG size = signature.size();
  EXPECT_EQ(p11().C_SignFinal(*session, signature.data(), &size), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(session->Login(), CKR_OK);
  ASSERT_EQ(p11().C_SignFinal(*session, signature.data(), &size), CKR_OK);
  EXPECT_TRUE(PublicRsa(*session, rsa.publicKey)
                  .Verifies(EVP_sha256(), DigestOf(EVP_sha256(), kData), signature));
}

TEST_F(LoginRules, AnAlwaysAuthenticateKeyAsksForThePinAtEveryInit) {
  const KeyPair guarded = GenerateRsa(*session, 1024, Attributes().True({CKA_ALWAYS_AUTHENTICATE}));
  const KeyPair inSession = session->GenerateKeyPair(
      CKM_RSA_PKCS_KEY_PAIR_GEN, Attributes().ULong(CKA_MODULUS_BITS, 1024),
      Attributes().True({CKA_SIGN, CKA_ALWAYS_AUTHENTICATE}));
  CK_MECHANISM pkcs{CKM_RSA_PKCS};
  Bytes signature(128);
  CK_ULONG size = signature.size();
  const auto sign = [&] {
    size = signature.size();
    return p11().C_Sign(*session, In(kData), kData.size(), signature.data(), &size);
  };
  for (const CK_OBJECT_HANDLE key : {guarded.privateKey, inSession.privateKey}) {
    for (int init = 0; init < 2; ++init) {
      ASSERT_EQ(p11().C_SignInit(*session, &pkcs, key), CKR_OK);
      EXPECT_EQ(sign(), CKR_USER_NOT_LOGGED_IN);
      // The PIN is checked, also for a key that the card does not hold.
      EXPECT_EQ(session->Login("not-the-pin", CKU_CONTEXT_SPECIFIC), CKR_PIN_INCORRECT);
      EXPECT_EQ(token.card().UserTriesLeft(), 2);
      ASSERT_EQ(session->Login(kUserPin, CKU_CONTEXT_SPECIFIC), CKR_OK);
      EXPECT_EQ(token.card().UserTriesLeft(), 3);
      EXPECT_EQ(session->Login(kUserPin, CKU_CONTEXT_SPECIFIC), CKR_USER_ALREADY_LOGGED_IN);
      EXPECT_EQ(sign(), CKR_OK);
    }
  }
}

TEST_F(LoginRules, AReadOnlySessionUnwrapsOrDerivesNoTokenKey) {
  const auto readOnly = UserSession(0);
  CK_MECHANISM pkcs{CKM_RSA_PKCS};
  const Bytes publicValue = session->Get(dh.publicKey, CKA_VALUE);
  CK_MECHANISM derive{CKM_DH_PKCS_DERIVE, const_cast<uint8_t*>(publicValue.data()),
                      publicValue.size()};
  const Attributes onToken = Attributes(CKO_SECRET_KEY)
                                 .ULong(CKA_KEY_TYPE, CKK_AES)
                                 .ULong(CKA_VALUE_LEN, 16)
                                 .True({CKA_TOKEN});
  Bytes wrapped = readOnly->Encrypt(pkcs, rsa.publicKey, Bytes(16, 9));
  CK_OBJECT_HANDLE made;
  EXPECT_EQ(p11().C_UnwrapKey(*readOnly, &pkcs, rsa.privateKey, wrapped.data(), wrapped.size(),
                              onToken.Data(), onToken.Count(), &made),
            CKR_SESSION_READ_ONLY);
  EXPECT_EQ(
      p11().C_DeriveKey(*readOnly, &derive, dh.privateKey, onToken.Data(), onToken.Count(), &made),
      CKR_SESSION_READ_ONLY);
  EXPECT_TRUE(
      readOnly->Find(Attributes(CKO_SECRET_KEY).ULong(CKA_KEY_TYPE, CKK_GENERIC_SECRET)).empty());
}

TEST_F(LoginRules, AnUnwrappedSensitiveTokenKeyGoesIntoTheCard) {
  const Bytes value = Hex("603DEB1015CA71BE2B73AEF0857D7781");
  CK_MECHANISM pkcs{CKM_RSA_PKCS};
  Bytes wrapped = session->Encrypt(pkcs, rsa.publicKey, value);
  const Attributes unwrapped = Attributes(CKO_SECRET_KEY)
                                   .ULong(CKA_KEY_TYPE, CKK_AES)
                                   .True({CKA_TOKEN, CKA_SENSITIVE, CKA_ENCRYPT})
                                   .Bool(CKA_EXTRACTABLE, false);
  CK_OBJECT_HANDLE key;
  ASSERT_EQ(p11().C_UnwrapKey(*session, &pkcs, rsa.privateKey, wrapped.data(), wrapped.size(),
                              unwrapped.Data(), unwrapped.Count(), &key),
            CKR_OK);
  EXPECT_FALSE(HoldsBytes(token.card().ReadableWithoutPin(), value));
  EXPECT_NE(session->Get(key, CKA_KEY_FID), Bytes(sizeof(CK_ULONG), 0));

  CK_MECHANISM ecb{CKM_AES_ECB};
  const Bytes block(16, 0);
  Bytes expected(16);
  int length;
  const auto context = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, value.data(), nullptr);
  EVP_EncryptUpdate(context, expected.data(), &length, block.data(), block.size());
  EVP_CIPHER_CTX_free(context);
  EXPECT_EQ(session->Encrypt(ecb, key, block), expected);
}

}  // namespace
}  // namespace zorv::test
