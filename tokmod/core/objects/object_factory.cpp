#include "tokmod/core/objects/object_factory.h"

#include <cstring>

#include "tokmod/core/objects/object_classes.h"

namespace zorv::tokmod {
namespace {

template <typename Leaf>
ObjPtr Make() {
  return std::make_shared<Leaf>();
}

constexpr struct {
  CK_OBJECT_CLASS objectClass;
  CK_ULONG subtype;
  ObjPtr (*create)();
} kRegistrations[] = {
    {CKO_CERTIFICATE, CKC_X_509, Make<ObjCertX509pubk>},
    {CKO_DATA, 0, Make<ObjData>},
    {CKO_PRIVATE_KEY, CKK_DH, Make<ObjKeyPrivateDH>},
    {CKO_PRIVATE_KEY, CKK_EC, Make<ObjKeyPrivateEC>},
    {CKO_PRIVATE_KEY, CKK_RSA, Make<ObjKeyPrivateRSA>},
    {CKO_PUBLIC_KEY, CKK_DH, Make<ObjKeyPublicDH>},
    {CKO_PUBLIC_KEY, CKK_EC, Make<ObjKeyPublicEC>},
    {CKO_PUBLIC_KEY, CKK_RSA, Make<ObjKeyPublicRSA>},
    {CKO_SECRET_KEY, CKK_DES3, Make<ObjKeySecret3DES>},
    {CKO_SECRET_KEY, CKK_AES, Make<ObjKeySecretAES>},
    {CKO_SECRET_KEY, CKK_DES, Make<ObjKeySecretDES>},
    {CKO_SECRET_KEY, CKK_GENERIC_SECRET, Make<ObjKeySecretGeneric>},
    {CKO_SECRET_KEY, CKK_RC2, Make<ObjKeySecretRC2>},
    {CKO_SECRET_KEY, CKK_RC4, Make<ObjKeySecretRC4>},
    {CKO_SECRET_KEY, CKK_SCB2, Make<ObjKeySecretSCB2>},
    {CKO_SECRET_KEY, CKK_SSF33, Make<ObjKeySecretSSF33>},
};

std::optional<CK_ULONG> NumberOf(const CK_ATTRIBUTE* entry) {
  CK_ULONG number;
  if (!entry || !entry->pValue || entry->ulValueLen != sizeof number) return std::nullopt;
  std::memcpy(&number, entry->pValue, sizeof number);
  return number;
}

CK_ULONG SubtypeOf(AttributeTemplate entries) {
  for (const CK_ATTRIBUTE& entry : entries) {
    if (entry.type != CKA_KEY_TYPE && entry.type != CKA_CERTIFICATE_TYPE) continue;
    if (const auto subtype = NumberOf(&entry)) return *subtype;
  }
  return 0;
}

}  // namespace

ObjPtr ObjectFactory::Create(CK_OBJECT_CLASS objectClass, CK_ULONG subtype,
                             AttributeTemplate entries) {
  for (const auto& row : kRegistrations) {
    if (row.objectClass != objectClass || row.subtype != subtype) continue;
    ObjPtr object = row.create();
    return object->SetAttributes(entries) == CKR_OK ? object : nullptr;
  }
  return nullptr;
}

ObjPtr ObjectFactory::CreateObject(AttributeTemplate entries) {
  const auto objectClass = NumberOf(FindTemplateAttribute(entries, CKA_CLASS));
  return objectClass ? Create(*objectClass, SubtypeOf(entries), entries) : nullptr;
}

ObjectBuilder& ObjectBuilder::Value(CK_ATTRIBUTE_TYPE type, ByteView value) {
  draft_[type] = ToSecureBytes(value);
  return *this;
}

ObjectBuilder& ObjectBuilder::ULong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
  return Value(type, BytesOf(value));
}

ObjectBuilder& ObjectBuilder::Bool(CK_ATTRIBUTE_TYPE type, bool value) {
  return Value(type, BytesOf(CK_BBOOL{value}));
}

ObjectBuilder& ObjectBuilder::True(std::initializer_list<CK_ATTRIBUTE_TYPE> types) {
  for (CK_ATTRIBUTE_TYPE type : types) Bool(type, true);
  return *this;
}

ObjPtr ObjectBuilder::Create() const {
  std::vector<CK_ATTRIBUTE> entries;
  for (const auto& [type, value] : draft_) {
    entries.push_back(TemplateEntry(type, value));
  }
  return ObjectFactory::CreateObject(entries);
}

}  // namespace zorv::tokmod
