/*
 * Shared steps of the PKCS#11 tests: getting a logged-in session and keys, signing, and reading
 * back what the token holds. Signing and attribute reads return the raw result code, so that a
 * test can expect a failure too.
 */
#include "tests/pkcs11/pkcs11_test.h"

namespace zorv::test {

std::unique_ptr<TokenSession> Pkcs11Test::UserSession(CK_FLAGS flags) const {
  auto session = std::make_unique<TokenSession>(token.slot(), flags);
  const CK_STATE state = session->State();
  // Another session may have logged the user in already, and a second login would be refused.
  if (state != CKS_RW_USER_FUNCTIONS && state != CKS_RO_USER_FUNCTIONS) Require(session->Login());
  return session;
}

KeyPair Pkcs11Test::GenerateRsa(const TokenSession& session, CK_ULONG bits,
                                const Attributes& ofPrivate) const {
  return session.GenerateKeyPair(
      CKM_RSA_PKCS_KEY_PAIR_GEN,
      Attributes().True({CKA_TOKEN, CKA_VERIFY, CKA_ENCRYPT}).ULong(CKA_MODULUS_BITS, bits),
      Attributes().True({CKA_TOKEN, CKA_SIGN, CKA_DECRYPT}).With(ofPrivate));
}

CK_RV Pkcs11Test::Sign(const TokenSession& session, CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key,
                       ByteView data, Bytes& signature) {
  CK_MECHANISM mechanism{type};
  if (const CK_RV result = P11().C_SignInit(session, &mechanism, key); result != CKR_OK)
    return result;
  // Room for RSA keys up to 4096 bits, cut afterwards to the real length, or to nothing on
  // failure. A refused init leaves the caller's bytes as they were.
  signature.resize(512);
  CK_ULONG size = signature.size();
  const CK_RV result = P11().C_Sign(session, In(data), data.size(), signature.data(), &size);
  signature.resize(result == CKR_OK ? size : 0);
  return result;
}

OpenSslKey Pkcs11Test::PublicRsa(const TokenSession& session, CK_OBJECT_HANDLE publicKey) {
  return OpenSslKey::FromRsaNumbers(session.Get(publicKey, CKA_MODULUS),
                                    session.Get(publicKey, CKA_PUBLIC_EXPONENT));
}

// An empty `part` counts as not found, because its match is an empty range too.
bool HoldsBytes(ByteView whole, ByteView part) { return !std::ranges::search(whole, part).empty(); }

AttributeAnswer ReadAttribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                              CK_ATTRIBUTE_TYPE type, CK_ULONG capacity) {
  Bytes value(capacity);
  // A capacity of 0 passes a null pointer and so asks for the length alone; `value` is then that
  // many zero bytes.
  CK_ATTRIBUTE entry{type, capacity ? value.data() : nullptr, capacity};
  const CK_RV result = P11().C_GetAttributeValue(session, object, &entry, 1);
  if (result == CKR_OK) value.resize(entry.ulValueLen);
  return {result, entry.ulValueLen, result == CKR_OK ? value : Bytes()};
}

}  // namespace zorv::test
