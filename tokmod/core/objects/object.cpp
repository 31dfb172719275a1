#include "tokmod/core/objects/object.h"

#include <algorithm>
#include <cstring>

namespace zorv::tokmod {

CK_RV IObj::CheckTemplate() { return HasAttribute(CKA_CLASS) ? CKR_OK : CKR_TEMPLATE_INCOMPLETE; }

std::vector<CK_ATTRIBUTE_TYPE> IObj::ListAttributeTypes() const {
  std::vector<CK_ATTRIBUTE_TYPE> types;
  for (const auto& [type, value] : attributes_) types.push_back(type);
  return types;
}

CK_RV IObj::GetAttribute(CK_ATTRIBUTE_TYPE type, void* buffer, CK_ULONG* length) const {
  if (!length) return CKR_ARGUMENTS_BAD;
  if (!HasAttribute(type)) {
    *length = 0;
    return kNotFound;
  }
  const ByteView value = Value(type);
  if (buffer) {
    if (*length < value.size()) return kBufferTooSmall;
    std::memset(buffer, 0, *length);
    std::ranges::copy(value, static_cast<uint8_t*>(buffer));
  }
  *length = value.size();
  return CKR_OK;
}

ByteView IObj::Value(CK_ATTRIBUTE_TYPE type) const {
  const auto found = attributes_.find(type);
  return found == attributes_.end() ? ByteView() : ByteView(found->second);
}

std::optional<CK_ULONG> IObj::ULong(CK_ATTRIBUTE_TYPE type) const {
  CK_ULONG value = 0;
  if (GetAttributeULong(*this, type, value) != CKR_OK) return std::nullopt;
  return value;
}

std::optional<bool> IObj::Bool(CK_ATTRIBUTE_TYPE type) const {
  bool value = false;
  if (GetAttributeBool(*this, type, value) != CKR_OK) return std::nullopt;
  return value;
}

void IObj::SetAttribute(CK_ATTRIBUTE_TYPE type, ByteView value) {
  attributes_[type] = ToSecureBytes(value);
}

void IObj::SetAttributeBool(CK_ATTRIBUTE_TYPE type, bool value) {
  const CK_BBOOL stored = value ? CK_TRUE : CK_FALSE;
  SetAttribute(type, BytesOf(stored));
}

void IObj::SetAttributeULong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
  SetAttribute(type, BytesOf(value));
}

CK_RV IObj::SetAttributes(AttributeTemplate entries) {
  for (const CK_ATTRIBUTE& entry : entries) {
    if (!entry.pValue && entry.ulValueLen != 0) return CKR_ARGUMENTS_BAD;
    if (entry.ulValueLen == CK_UNAVAILABLE_INFORMATION) return CKR_ARGUMENTS_BAD;
    SetAttribute(entry.type, AsBytes(entry.pValue, entry.ulValueLen));
  }
  return CheckTemplate();
}

CK_RV GetAttributeULong(const IObj& object, CK_ATTRIBUTE_TYPE type, CK_ULONG& value) {
  CK_ULONG length = sizeof value;
  return object.GetAttribute(type, &value, &length);
}

CK_RV GetAttributeBool(const IObj& object, CK_ATTRIBUTE_TYPE type, bool& value) {
  CK_BBOOL stored = CK_FALSE;
  CK_ULONG length = sizeof stored;
  const CK_RV result = object.GetAttribute(type, &stored, &length);
  if (result == CKR_OK) value = stored != CK_FALSE;
  return result;
}

const CK_ATTRIBUTE* FindTemplateAttribute(AttributeTemplate entries, CK_ATTRIBUTE_TYPE type) {
  const auto found = std::ranges::find_if(entries, [&](auto& entry) { return entry.type == type; });
  return found == entries.end() ? nullptr : &*found;
}

bool IsKey(const IObj& object) {
  const CK_OBJECT_CLASS objectClass = ClassOf(object);
  return objectClass == CKO_PUBLIC_KEY || objectClass == CKO_PRIVATE_KEY ||
         objectClass == CKO_SECRET_KEY;
}

}  // namespace zorv::tokmod
