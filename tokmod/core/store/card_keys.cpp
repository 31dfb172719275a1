#include "tokmod/core/store/card_keys.h"

namespace zorv::tokmod {
namespace {

// It lies within the range of the public keys.
constexpr uint16_t kRetryLimitsFileId = 0x9F00;

std::vector<uint16_t> Range(uint16_t first, uint16_t last, uint16_t step) {
  std::vector<uint16_t> ids;
  for (uint16_t id = first; id <= last; id += step) {
    if (id != kRetryLimitsFileId) ids.push_back(id);
  }
  return ids;
}

std::vector<CK_ATTRIBUTE_TYPE> CardHeldSecrets(const IObj& key) {
  const bool guarded = key.IsTrue(CKA_SENSITIVE) || !key.IsTrue(CKA_EXTRACTABLE);
  if (!guarded || !HasCardKeyFile(key)) return {};
  if (ClassOf(key) == CKO_SECRET_KEY) {
    // Wrapping and HMAC run in software.
    if (key.IsTrue(CKA_EXTRACTABLE) || key.IsTrue(CKA_SIGN)) return {};
    return {CKA_VALUE};
  }
  if (ClassOf(key) != CKO_PRIVATE_KEY) return {};
  if (KeyTypeOf(key) == CKK_RSA) {
    return {CKA_PRIVATE_EXPONENT, CKA_PRIME_1,    CKA_PRIME_2,
            CKA_EXPONENT_1,       CKA_EXPONENT_2, CKA_COEFFICIENT};
  }
  // So does key agreement.
  if (KeyTypeOf(key) == CKK_EC && !key.IsTrue(CKA_DECRYPT)) return {CKA_VALUE};
  return {};
}

}  // namespace

std::vector<uint16_t> KeyFileIds(CK_OBJECT_CLASS objectClass, CK_KEY_TYPE keyType) {
  if (objectClass == CKO_PUBLIC_KEY) return Range(0x8000, 0x9FE0, 0x20);
  if (objectClass == CKO_PRIVATE_KEY) return Range(0xA020, 0xC000, 0x20);
  if (objectClass != CKO_SECRET_KEY) return {};
  if (keyType == CKK_DES || keyType == CKK_DES3) return Range(0x0501, 0x050A, 1);
  if (keyType == CKK_AES) return Range(0x0511, 0x051A, 1);
  return {};
}

bool HasCardKeyFile(const IObj& object) {
  return std::ranges::count(KeyFileIds(ClassOf(object), KeyTypeOf(object)), KeyFidOf(object)) != 0;
}

bool DropCardHeldSecrets(IObj& key) {
  bool dropped = false;
  for (CK_ATTRIBUTE_TYPE type : CardHeldSecrets(key)) {
    const size_t size = key.Value(type).size();
    if (size == 0) continue;
    if (ClassOf(key) == CKO_SECRET_KEY) key.SetAttributeULong(CKA_VALUE_LEN, size);
    key.SetAttribute(type, {});
    dropped = true;
  }
  return dropped;
}

}  // namespace zorv::tokmod
