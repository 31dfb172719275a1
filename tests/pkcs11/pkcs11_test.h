#pragma once

#include <gmock/gmock.h>

#include "tests/support/environment.h"
#include "tests/support/openssl_key.h"
#include "tests/support/token_fixture.h"

namespace zorv::test {

// A formatted token in a reader of its own; the user PIN is accepted and nobody is logged in.
class Pkcs11Test : public testing::Test {
 protected:
  void SetUp() override { token.AcceptUserPin(); }

  static const CK_FUNCTION_LIST& p11() { return P11(); }

  // A session of the token's slot with the user logged in.
  std::unique_ptr<TokenSession> UserSession(CK_FLAGS flags = CKF_RW_SESSION) const;

  // An RSA pair on the card; the private key signs and decrypts.
  KeyPair GenerateRsa(const TokenSession& session, CK_ULONG bits = 1024,
                      const Attributes& ofPrivate = {}) const;

  // C_SignInit and C_Sign in one; the result of either.
  static CK_RV Sign(const TokenSession& session, CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key,
                    ByteView data, Bytes& signature);

  // The public key of a pair on the token, in OpenSSL.
  static OpenSslKey PublicRsa(const TokenSession& session, CK_OBJECT_HANDLE publicKey);

  TestToken token;
};

// Whether `part` occurs in `whole` as it stands.
bool HoldsBytes(ByteView whole, ByteView part);

// A C_GetAttributeValue of one attribute, with its result and the length it answers.
struct AttributeAnswer {
  CK_RV result;
  CK_ULONG length;
  Bytes value;
};
AttributeAnswer ReadAttribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                              CK_ATTRIBUTE_TYPE type, CK_ULONG capacity = 256);

}  // namespace zorv::test
