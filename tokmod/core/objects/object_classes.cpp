#include "tokmod/core/objects/object_classes.h"

namespace zorv::tokmod {

CK_RV ObjStorage::Require(CK_ATTRIBUTE_TYPE type, CK_ULONG value) const {
  if (!HasAttribute(type)) return CKR_TEMPLATE_INCOMPLETE;
  return ULong(type) == value ? CKR_OK : CKR_TEMPLATE_INCONSISTENT;
}

CK_RV ObjStorage::RequirePresent(Types types) const {
  const auto present = [this](CK_ATTRIBUTE_TYPE type) { return HasAttribute(type); };
  return std::ranges::all_of(types, present) ? CKR_OK : CKR_TEMPLATE_INCOMPLETE;
}

void ObjStorage::Default(Types types, ByteView value) {
  for (CK_ATTRIBUTE_TYPE type : types) {
    if (!HasAttribute(type)) SetAttribute(type, value);
  }
}

void ObjStorage::DefaultTrue(Types types) { Default(types, BytesOf(CK_BBOOL{CK_TRUE})); }
void ObjStorage::DefaultFalse(Types types) { Default(types, BytesOf(CK_BBOOL{CK_FALSE})); }
void ObjStorage::DefaultZero(Types types) { Default(types, BytesOf(CK_ULONG{0})); }
void ObjStorage::DefaultEmpty(Types types) { Default(types, {}); }
void ObjStorage::DefaultUnavailable(Types types) {
  Default(types, BytesOf(CK_ULONG{CK_UNAVAILABLE_INFORMATION}));
}

CK_RV ObjStorage::CheckTemplate() {
  DefaultFalse({CKA_TOKEN, CKA_PRIVATE});
  DefaultTrue({CKA_MODIFIABLE, CKA_DESTROYABLE, CKA_COPYABLE});
  DefaultEmpty({CKA_LABEL});
  return IObj::CheckTemplate();
}

CK_RV ObjData::CheckTemplate() {
  if (CK_RV rv = Require(CKA_CLASS, CKO_DATA)) return rv;
  DefaultEmpty({CKA_APPLICATION, CKA_OBJECT_ID, CKA_VALUE});
  return ObjStorage::CheckTemplate();
}

CK_RV ObjCert::CheckTemplate() {
  if (CK_RV rv = Require(CKA_CLASS, CKO_CERTIFICATE)) return rv;
  DefaultTrue({CKA_TRUSTED});
  DefaultZero({CKA_CERTIFICATE_CATEGORY});
  DefaultEmpty({CKA_CERTIFICATE_VENDOR_DATA, CKA_CHECK_VALUE, CKA_START_DATE, CKA_END_DATE});
  return ObjStorage::CheckTemplate();
}

CK_RV ObjCertX509pubk::CheckTemplate() {
  if (CK_RV rv = Require(CKA_CERTIFICATE_TYPE, CKC_X_509)) return rv;
  DefaultEmpty({CKA_ID, CKA_VALUE});
  return ObjCert::CheckTemplate();
}

CK_RV ObjKey::CheckTemplate() {
  if (CK_RV rv = RequirePresent({CKA_KEY_TYPE})) return rv;
  DefaultEmpty({CKA_ID, CKA_START_DATE, CKA_END_DATE});
  DefaultFalse({CKA_DERIVE, CKA_LOCAL});
  // Generators note their mechanism; of any other key it is not known.
  DefaultUnavailable({CKA_KEY_GEN_MECHANISM});
  return ObjStorage::CheckTemplate();
}

CK_RV ObjKeyPrivate::CheckTemplate() {
  if (CK_RV rv = Require(CKA_CLASS, CKO_PRIVATE_KEY)) return rv;
  if (CK_RV rv = RequirePresent({CKA_DECRYPT, CKA_SIGN, CKA_SIGN_RECOVER, CKA_UNWRAP})) return rv;
  DefaultEmpty({CKA_SUBJECT});
  DefaultTrue({CKA_SENSITIVE, CKA_ALWAYS_SENSITIVE, CKA_NEVER_EXTRACTABLE});
  DefaultFalse({CKA_EXTRACTABLE, CKA_WRAP_WITH_TRUSTED, CKA_ALWAYS_AUTHENTICATE});
  return ObjKey::CheckTemplate();
}

CK_RV ObjKeyPrivateRSA::CheckTemplate() {
  if (CK_RV rv = Require(CKA_KEY_TYPE, CKK_RSA)) return rv;
  DefaultTrue({CKA_DECRYPT, CKA_SIGN, CKA_SIGN_RECOVER, CKA_UNWRAP});
  DefaultEmpty({CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2,
                CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT});
  return ObjKeyPrivate::CheckTemplate();
}

CK_RV ObjKeyPrivateDH::CheckTemplate() {
  if (CK_RV rv = Require(CKA_KEY_TYPE, CKK_DH)) return rv;
  DefaultTrue({CKA_DERIVE});
  DefaultFalse({CKA_DECRYPT, CKA_SIGN, CKA_SIGN_RECOVER, CKA_UNWRAP});
  DefaultEmpty({CKA_PRIME, CKA_BASE, CKA_VALUE, CKA_VALUE_BITS});
  return ObjKeyPrivate::CheckTemplate();
}

CK_RV ObjKeyPrivateEC::CheckTemplate() {
  if (CK_RV rv = Require(CKA_KEY_TYPE, CKK_EC)) return rv;
  DefaultTrue({CKA_SIGN});
  DefaultFalse({CKA_DECRYPT, CKA_SIGN_RECOVER, CKA_UNWRAP});
  DefaultEmpty({CKA_EC_PARAMS, CKA_EC_POINT});
  return ObjKeyPrivate::CheckTemplate();
}

CK_RV ObjKeyPublic::CheckTemplate() {
  if (CK_RV rv = Require(CKA_CLASS, CKO_PUBLIC_KEY)) return rv;
  if (CK_RV rv = RequirePresent({CKA_ENCRYPT, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_WRAP})) return rv;
  DefaultEmpty({CKA_SUBJECT});
  DefaultTrue({CKA_TRUSTED});
  return ObjKey::CheckTemplate();
}

CK_RV ObjKeyPublicRSA::CheckTemplate() {
  if (CK_RV rv = Require(CKA_KEY_TYPE, CKK_RSA)) return rv;
  DefaultTrue({CKA_ENCRYPT, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_WRAP});
  DefaultEmpty({CKA_MODULUS, CKA_PUBLIC_EXPONENT});
  DefaultZero({CKA_MODULUS_BITS});
  return ObjKeyPublic::CheckTemplate();
}

CK_RV ObjKeyPublicDH::CheckTemplate() {
  if (CK_RV rv = Require(CKA_KEY_TYPE, CKK_DH)) return rv;
  DefaultTrue({CKA_DERIVE});
  DefaultFalse({CKA_ENCRYPT, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_WRAP});
  DefaultEmpty({CKA_PRIME, CKA_BASE, CKA_VALUE});
  return ObjKeyPublic::CheckTemplate();
}

CK_RV ObjKeyPublicEC::CheckTemplate() {
  if (CK_RV rv = Require(CKA_KEY_TYPE, CKK_EC)) return rv;
  DefaultTrue({CKA_ENCRYPT, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_WRAP});
  DefaultEmpty({CKA_EC_PARAMS, CKA_EC_POINT});
  return ObjKeyPublic::CheckTemplate();
}

CK_RV ObjKeySecret::CheckTemplate() {
  if (CK_RV rv = Require(CKA_CLASS, CKO_SECRET_KEY)) return rv;
  DefaultTrue({CKA_ENCRYPT, CKA_DECRYPT, CKA_EXTRACTABLE, CKA_TRUSTED});
  DefaultFalse({CKA_SENSITIVE, CKA_SIGN, CKA_VERIFY, CKA_WRAP, CKA_UNWRAP, CKA_ALWAYS_SENSITIVE,
                CKA_NEVER_EXTRACTABLE, CKA_WRAP_WITH_TRUSTED});
  DefaultEmpty({CKA_VALUE});
  return ObjKey::CheckTemplate();
}

}  // namespace zorv::tokmod
