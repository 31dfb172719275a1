/*
 * Reads from an object's attributes what the container table needs to place it: which of a slot's
 * three places it fits, which slot it prefers, the key bytes that tie a pair and its certificate
 * together, and the size to record. The functions keep no state.
 */
#include "tokmod/core/store/container_keys.h"

#include <objbase.h>

#include "tokmod/core/objects/certificate.h"
#include "tokmod/core/objects/ec_params.h"

namespace zorv::tokmod {

std::optional<KeyIndex> GetContainerKeyIndex(const IObj& object) {
  const CK_OBJECT_CLASS objectClass = ClassOf(object);
  if (objectClass == CKO_CERTIFICATE && object.ULong(CKA_CERTIFICATE_TYPE) == CKC_X_509) {
    return kCertificateIndex;
  }
  if (KeyTypeOf(object) != CKK_RSA && KeyTypeOf(object) != CKK_EC) return std::nullopt;
  if (objectClass == CKO_PUBLIC_KEY) return kPublicKeyIndex;
  if (objectClass == CKO_PRIVATE_KEY) return kPrivateKeyIndex;
  return std::nullopt;
}

KeySlot GetContainerKeySpec(const IObj& key) {
  // Each half of a pair is asked for its own usage, so the halves can give different slots;
  // ChooseLocation asks only when no partner is found.
  const bool exchanges = key.IsTrue(ClassOf(key) == CKO_PRIVATE_KEY ? CKA_DECRYPT : CKA_ENCRYPT);
  return exchanges ? kExchangeSlot : kSignatureSlot;
}

Bytes GetPublicKeyBytes(const IObj& object) {
  if (ClassOf(object) == CKO_CERTIFICATE) {
    Bytes key;
    return GetCertPublicKeyBytes(object.Value(CKA_VALUE), key) == CKR_OK ? key : Bytes();
  }
  // A modulus stored with a leading zero byte must still equal the same one stored without it.
  if (KeyTypeOf(object) == CKK_RSA) return ToBytes(StripLeadingZeros(object.Value(CKA_MODULUS)));
  return KeyTypeOf(object) == CKK_EC ? ToBytes(object.Value(CKA_EC_POINT)) : Bytes();
}

std::optional<unsigned> GetKeySizeBits(const IObj& key) {
  if (KeyTypeOf(key) == CKK_RSA) return 8 * key.Value(CKA_MODULUS).size();
  const unsigned bits = KeyTypeOf(key) == CKK_EC ? CurveBits(key.Value(CKA_EC_PARAMS)) : 0;
  return bits == 0 ? std::nullopt : std::optional(bits);
}

std::wstring NewContainerName() {
  constexpr size_t kGuidLength = 36;
  GUID guid;
  // Room for 36 characters, two braces and the terminating zero.
  wchar_t braced[kGuidLength + 3];
  if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, braced, std::size(braced)) == 0) {
    return L"6AC5EC82-F50C-4fd3-80A9-D14E7597E89D";
  }
  return {braced + 1, kGuidLength};
}

}  // namespace zorv::tokmod
