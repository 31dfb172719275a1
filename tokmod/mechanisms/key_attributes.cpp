#include "tokmod/mechanisms/key_attributes.h"

namespace zorv::tokmod {

CK_RV RequireULong(const IObj& key, CK_ATTRIBUTE_TYPE type, CK_ULONG expected, CK_RV refusal) {
  CK_ULONG value = 0;
  RETURN_IF_FAILED(GetAttributeULong(key, type, value));
  return value == expected ? CKR_OK : refusal;
}

CK_RV RequireBool(const IObj& key, CK_ATTRIBUTE_TYPE type, bool expected, CK_RV refusal) {
  bool value = false;
  RETURN_IF_FAILED(GetAttributeBool(key, type, value));
  return value == expected ? CKR_OK : refusal;
}

CK_RV RequireClass(const ObjPtr& key, CK_OBJECT_CLASS keyClass, CK_RV refusal) {
  return key ? RequireULong(*key, CKA_CLASS, keyClass, refusal) : CKR_ARGUMENTS_BAD;
}

CK_RV RequireKey(const ObjPtr& key, CK_OBJECT_CLASS keyClass, CK_KEY_TYPE keyType, CK_RV refusal) {
  RETURN_IF_FAILED(RequireClass(key, keyClass, refusal));
  return RequireULong(*key, CKA_KEY_TYPE, keyType, refusal);
}

CK_RV RequirePrivateKey(const ObjPtr& key, CK_KEY_TYPE keyType, bool onToken) {
  RETURN_IF_FAILED(RequireKey(key, CKO_PRIVATE_KEY, keyType, CKR_GENERAL_ERROR));
  return RequireBool(*key, CKA_TOKEN, onToken, CKR_GENERAL_ERROR);
}

CK_RV GetKeyComponent(const IObj& key, CK_ATTRIBUTE_TYPE type, SecureBytes& value) {
  RETURN_IF_FAILED(GetAttributeBytes(key, type, value));
  return value.empty() ? kNotFound : CKR_OK;
}

size_t RequestedLength(const IObj& key, size_t whenAbsent) {
  return key.HasAttribute(CKA_VALUE_LEN) ? key.ULong(CKA_VALUE_LEN).value_or(0) : whenAbsent;
}

}  // namespace zorv::tokmod
