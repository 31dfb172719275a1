#include "tokmod/mechanisms/cipher/card_cipher.h"

#include "tokmod/mechanisms/key_lengths.h"

namespace zorv::tokmod {
namespace {

// The store keeps only the length of a value that must not leave the card.
CK_RV CheckLength(const IObj& key, const KeyLengths& lengths) {
  const size_t stored = key.Value(CKA_VALUE).size();
  const size_t length = stored != 0 ? stored : key.ULong(CKA_VALUE_LEN).value_or(0);
  return lengths.Contains(length) ? CKR_OK : CKR_KEY_SIZE_RANGE;
}

}  // namespace

CK_RV DESHard::CheckKey(const IObj& key) {
  CK_KEY_TYPE type = 0;
  RETURN_IF_FAILED(GetAttributeULong(key, CKA_KEY_TYPE, type));
  if (type != CKK_DES && type != CKK_DES3) return CKR_GENERAL_ERROR;
  return CheckLength(key, type == CKK_DES ? kDesKeyLengths : kDes3KeyLengths);
}

CK_RV AESHard::CheckKey(const IObj& key) { return CheckLength(key, kAesKeyLengths); }

}  // namespace zorv::tokmod
