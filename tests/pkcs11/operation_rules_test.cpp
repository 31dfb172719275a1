/*
 * Checks how calls of one session or token bear on each other: refused inits beside running
 * operations, key wrapping inside a cipher, a token lock against a second thread, and calls with
 * short buffers or null pointers. The fixture logs the user in, then makes an RSA pair and an AES
 * key of known value for the tests to share. Most tests start an operation, disturb it, and tell
 * from a later call's result or output whether it survived.
 */
#include <future>

#include <openssl/evp.h>

#include "tests/pkcs11/pkcs11_test.h"

namespace zorv::test {
namespace {

const Bytes kData(48, 0x24);

class OperationRules : public Pkcs11Test {
 protected:
  void SetUp() override {
    Pkcs11Test::SetUp();
    session = UserSession();
    // The extra attributes reach the private key alone, so CKA_WRAP is set on the public key
    // afterwards. A 1024-bit modulus makes signatures and wrapped keys 128 bytes long, the size of
    // the buffers below.
    rsa = GenerateRsa(*session, 1024, Attributes().True({CKA_UNWRAP}));
    const Attributes wrapper = Attributes().True({CKA_WRAP});
    Require(p11().C_SetAttributeValue(*session, rsa.publicKey, wrapper.Data(), wrapper.Count()));
    aes = session->Create(Attributes(CKO_SECRET_KEY)
                              .ULong(CKA_KEY_TYPE, CKK_AES)
                              .True({CKA_ENCRYPT, CKA_DECRYPT, CKA_EXTRACTABLE})
                              .Value(CKA_VALUE, kAesKey));
  }

  const Bytes kAesKey = Bytes(16, 0x61);
  // Destroyed before the token, since a derived class's members go before those of its base.
  std::unique_ptr<TokenSession> session;
  KeyPair rsa;
  CK_OBJECT_HANDLE aes;
};

TEST_F(OperationRules, AnInitRefusedEarlyChangesNothingAndOneThatFailsLateEndsItsKind) {
  CK_MECHANISM pkcs{CKM_RSA_PKCS}, pssWithoutParameters{CKM_SHA256_RSA_PKCS_PSS};
  const CK_OBJECT_HANDLE data = session->Create(Attributes(CKO_DATA).Text(CKA_LABEL, "no key"));
  Bytes signature(128);
  CK_ULONG size = signature.size();
  // C_Sign overwrites the size, so each call starts again from the full 128 bytes.
  const auto sign = [&] {
    size = signature.size();
    return p11().C_Sign(*session, In(kData), 20, signature.data(), &size);
  };

  // A running encryption admits a new SignInit beside a signature.
  CK_MECHANISM ecb{CKM_AES_ECB};
  ASSERT_EQ(p11().C_EncryptInit(*session, &ecb, aes), CKR_OK);
  ASSERT_EQ(p11().C_SignInit(*session, &pkcs, rsa.privateKey), CKR_OK);
  // Both inits fail over the key: one handle names a data object, the other no object. The
  // signature begun before them must still finish.
  EXPECT_EQ(p11().C_SignInit(*session, &pkcs, data), CKR_KEY_FUNCTION_NOT_PERMITTED);
  EXPECT_EQ(p11().C_SignInit(*session, &pkcs, 0x7777), CKR_KEY_HANDLE_INVALID);
  EXPECT_EQ(sign(), CKR_OK);

  // The signature above has ended and needs a new init; the encryption was never finished, and its
  // second init must succeed all the same.
  ASSERT_EQ(p11().C_SignInit(*session, &pkcs, rsa.privateKey), CKR_OK);
  ASSERT_EQ(p11().C_EncryptInit(*session, &ecb, aes), CKR_OK);
  // Here the key is good but the PSS parameters are absent. This refusal ends the signature
  // already begun, so the next C_Sign finds none.
  EXPECT_EQ(p11().C_SignInit(*session, &pssWithoutParameters, rsa.privateKey), CKR_GENERAL_ERROR);
  EXPECT_EQ(sign(), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(session->Encrypt(ecb, aes, Bytes(16, 0)).size(), 16u);
}

TEST_F(OperationRules, WrappingAndUnwrappingLeaveARunningCipherAlone) {
  const Bytes iv(16, 0x0F);
  CK_MECHANISM cbc{CKM_AES_CBC, const_cast<uint8_t*>(iv.data()), iv.size()}, pkcs{CKM_RSA_PKCS};
  // The reference comes from one undisturbed pass with the same key and IV.
  const Bytes cipherText = session->Encrypt(cbc, aes, kData);
  Bytes out(kData.size());
  CK_ULONG first = out.size();
  // Runs a public-key and a private-key operation in the cipher's own session. The known AES value
  // shows that the key came through whole.
  const auto middle = [&] {
    Bytes wrapped(128);
    CK_ULONG size = wrapped.size();
    ASSERT_EQ(p11().C_WrapKey(*session, &pkcs, rsa.publicKey, aes, wrapped.data(), &size), CKR_OK);
    const Attributes unwrapped =
        Attributes(CKO_SECRET_KEY).ULong(CKA_KEY_TYPE, CKK_AES).True({CKA_EXTRACTABLE});
    CK_OBJECT_HANDLE key;
    ASSERT_EQ(p11().C_UnwrapKey(*session, &pkcs, rsa.privateKey, wrapped.data(), size,
                                unwrapped.Data(), unwrapped.Count(), &key),
              CKR_OK);
    EXPECT_EQ(session->Get(key, CKA_VALUE), kAesKey);
  };

  ASSERT_EQ(p11().C_EncryptInit(*session, &cbc, aes), CKR_OK);
  // `first` goes in as room and comes back as bytes written. If 16 come out, `rest` is 48 - 16 =
  // 32 and the second part lands at offset 16. CBC chains the blocks, so a lost state would spoil
  // the second part.
  ASSERT_EQ(p11().C_EncryptUpdate(*session, In(kData), 16, out.data(), &first), CKR_OK);
  middle();
  CK_ULONG rest = out.size() - first;
  ASSERT_EQ(p11().C_EncryptUpdate(*session, In(kData) + 16, 32, out.data() + first, &rest), CKR_OK);
  // Plain CBC pads nothing, so all 48 bytes must be out before the final call, which gets no room.
  EXPECT_EQ(out, cipherText);
  CK_ULONG none = 0;
  ASSERT_EQ(p11().C_EncryptFinal(*session, out.data(), &none), CKR_OK);

  ASSERT_EQ(p11().C_DecryptInit(*session, &cbc, aes), CKR_OK);
  first = out.size();
  ASSERT_EQ(p11().C_DecryptUpdate(*session, In(cipherText), 16, out.data(), &first), CKR_OK);
  middle();
  rest = out.size() - first;
  ASSERT_EQ(p11().C_DecryptUpdate(*session, In(cipherText) + 16, 32, out.data() + first, &rest),
            CKR_OK);
  EXPECT_EQ(out, kData);
}

TEST_F(OperationRules, ALockedTokenWaitsForItsUnlock) {
  const auto& aux = Aux();
  EXPECT_EQ(aux.E_UnlockToken(token.slot()), CKR_MUTEX_NOT_LOCKED);
  // Both lock calls raise one count, here to 2, so it takes two unlocks to let another thread in.
  ASSERT_EQ(aux.E_LockToken(token.slot()), CKR_OK);
  ASSERT_EQ(aux.E_LockTokenEx(token.slot()), CKR_OK);
  EXPECT_EQ(session->State(), CKS_RW_USER_FUNCTIONS);  // The same thread goes on.
  // Needs a real thread, because the lock does not hold back the one that owns it.
  auto other = std::async(std::launch::async, [&] { return TokenSession(token.slot()).State(); });
  ASSERT_EQ(aux.E_UnlockToken(token.slot()), CKR_OK);
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_EQ(aux.E_UnlockToken(token.slot()), CKR_OK);
  ASSERT_EQ(other.wait_for(kDeadline), std::future_status::ready);
  // Sessions of a token share its login, so the new one is in the user state without logging in.
  EXPECT_EQ(other.get(), CKS_RW_USER_FUNCTIONS);
  EXPECT_EQ(aux.E_UnlockToken(token.slot()), CKR_MUTEX_NOT_LOCKED);
}

TEST_F(OperationRules, AShortListIsToldItsSize) {
  CK_ULONG count = 0;
  ASSERT_EQ(p11().C_GetMechanismList(token.slot(), nullptr, &count), CKR_OK);
  EXPECT_GT(count, 10u);
  std::vector<CK_MECHANISM_TYPE> mechanisms(count);
  // Claims room for one entry while the vector holds them all.
  CK_ULONG shortCount = 1;
  EXPECT_EQ(p11().C_GetMechanismList(token.slot(), mechanisms.data(), &shortCount),
            CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(shortCount, count);
  ASSERT_EQ(p11().C_GetMechanismList(token.slot(), mechanisms.data(), &count), CKR_OK);
  EXPECT_THAT(mechanisms, testing::IsSupersetOf({CKM_RSA_PKCS, CKM_SHA256_RSA_PKCS, CKM_ECDSA}));
}

TEST_F(OperationRules, NullPointersAreRefusedAndSpendNoTry) {
  const CK_SESSION_HANDLE handle = *session;
  const auto& p11 = this->p11();
  CK_MECHANISM pkcs{CKM_RSA_PKCS};
  CK_OBJECT_HANDLE object;
  const Attributes data = Attributes(CKO_DATA);
  // The lambdas run in the loop below, in this order. Where a count goes with a null pointer it is
  // nonzero, since null with a count of 0 can be a valid empty list.
  const struct {
    const char* name;
    std::function<CK_RV()> call;
  } calls[] = {
      {"C_GetAttributeValue", [&] { return p11.C_GetAttributeValue(handle, aes, nullptr, 1); }},
      {"C_SetAttributeValue", [&] { return p11.C_SetAttributeValue(handle, aes, nullptr, 1); }},
      {"C_FindObjectsInit", [&] { return p11.C_FindObjectsInit(handle, nullptr, 1); }},
      {"C_CreateObject", [&] { return p11.C_CreateObject(handle, nullptr, 1, &object); }},
      {"C_CreateObject handle",
       [&] { return p11.C_CreateObject(handle, data.Data(), data.Count(), nullptr); }},
      {"C_GenerateKey", [&] { return p11.C_GenerateKey(handle, nullptr, nullptr, 0, &object); }},
      {"C_SignInit", [&] { return p11.C_SignInit(handle, nullptr, rsa.privateKey); }},
      {"C_GetSessionInfo", [&] { return p11.C_GetSessionInfo(handle, nullptr); }},
      {"C_GetTokenInfo", [&] { return p11.C_GetTokenInfo(token.slot(), nullptr); }},
      {"C_GetMechanismList",
       [&] { return p11.C_GetMechanismList(token.slot(), nullptr, nullptr); }},
      {"C_OpenSession",
       [&] {
         return p11.C_OpenSession(token.slot(), CKF_SERIAL_SESSION, nullptr, nullptr, nullptr);
       }},
      {"C_Encrypt",
       [&] {
         CK_ULONG size = 128;
         Bytes out(size);
         // A failed init is returned as it is, so that its own code shows up in the comparison.
         const CK_RV init = p11.C_EncryptInit(handle, &pkcs, rsa.publicKey);
         return init == CKR_OK ? p11.C_Encrypt(handle, nullptr, 16, out.data(), &size) : init;
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), CKR_ARGUMENTS_BAD);
  }
  // Formatting says no more than that it failed, and erases nothing.
  E_PRIVATE_INIT_PARAMS params{};
  EXPECT_EQ(Aux().E_PrivateInitToken(token.slot(), &params), CKR_GENERAL_ERROR);
  EXPECT_EQ(session->Find(Attributes(CKO_PRIVATE_KEY)), std::vector{rsa.privateKey});
  // While logged in, C_Login could fail for that reason alone and prove nothing about the null
  // PIN.
  ASSERT_EQ(p11.C_Logout(handle), CKR_OK);
  EXPECT_NE(p11.C_Login(handle, CKU_USER, nullptr, 8), CKR_OK);
  EXPECT_NE(session->SetPin(kUserPin, std::string_view(nullptr, 0)), CKR_OK);
  // Read before the good login, which may restore the count and hide a lost try.
  EXPECT_EQ(token.card().UserTriesLeft(), 3);
  EXPECT_EQ(session->Login(), CKR_OK);
}

TEST_F(OperationRules, SessionHandlesAreNeverHandedOutTwice) {
  std::set<CK_SESSION_HANDLE> seen{*session};
  for (int i = 0; i < 20; ++i) {
    // Each session ends with its round, which would free its handle for reuse.
    const TokenSession another(token.slot());
    EXPECT_TRUE(seen.insert(another).second);
    EXPECT_NE(another, CK_INVALID_HANDLE);
  }
}

}  // namespace
}  // namespace zorv::test
