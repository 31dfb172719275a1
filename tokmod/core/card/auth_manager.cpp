/*
 * Derives card keys from PINs and wraps IAuthManager's login call and login queries.
 */
#include "tokmod/core/card/auth_manager.h"

#include <mbedtls/sha1.h>

#include "base/byte_writer.h"

namespace zorv::tokmod {
namespace {

bool IsLoggedIn(const IAuthManager& auth, PinId id) {
  PinInfo info;
  // Until GetPinInfo succeeds, info is uninitialised, so the result must be tested first.
  return auth.GetPinInfo(id, info) == CKR_OK && info.IsLoggedIn();
}

}  // namespace

// Unsalted, because every card that was ever issued holds its keys in this form.
SecureBytes HashPin(ByteView pin) {
  SecureArray<20> digest;
  if (!pin.data() || mbedtls_sha1_ret(pin.data(), pin.size(), digest.data()) != 0) return {};
  // The digest's 20 bytes and the length's 4 make 24; an 8-byte PIN ends in 00 00 00 08.
  return SecureByteWriter().Put(digest).Be32(pin.size()).Take();
}

bool IsUserLoggedIn(const IAuthManager& auth) { return IsLoggedIn(auth, kUserPinId); }

bool IsSoLoggedIn(const IAuthManager& auth) { return IsLoggedIn(auth, kSoPinId); }

CK_RV LoginWithPin(IAuthManager& auth, CK_USER_TYPE type, ByteView pin) {
  PinId id;
  RETURN_IF_FAILED(auth.UserTypeToPinId(type, id));
  // A null PIN yields an empty key, which AuthManagerMk2 refuses without spending a try.
  return auth.Login(id, HashPin(pin));
}

}  // namespace zorv::tokmod
