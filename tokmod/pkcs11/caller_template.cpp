#include "tokmod/pkcs11/caller_template.h"

#include "base/byte_writer.h"
#include "tokmod/core/objects/object_factory.h"

namespace zorv::tokmod {
namespace {

bool IsBoolean(CK_ATTRIBUTE_TYPE type) {
  static constexpr CK_ATTRIBUTE_TYPE kBooleans[] = {CKA_TOKEN,
                                                    CKA_PRIVATE,
                                                    CKA_TRUSTED,
                                                    CKA_SENSITIVE,
                                                    CKA_ENCRYPT,
                                                    CKA_DECRYPT,
                                                    CKA_WRAP,
                                                    CKA_UNWRAP,
                                                    CKA_SIGN,
                                                    CKA_SIGN_RECOVER,
                                                    CKA_VERIFY,
                                                    CKA_VERIFY_RECOVER,
                                                    CKA_DERIVE,
                                                    CKA_EXTRACTABLE,
                                                    CKA_LOCAL,
                                                    CKA_NEVER_EXTRACTABLE,
                                                    CKA_ALWAYS_SENSITIVE,
                                                    CKA_MODIFIABLE,
                                                    CKA_COPYABLE,
                                                    CKA_DESTROYABLE,
                                                    CKA_ALWAYS_AUTHENTICATE,
                                                    CKA_WRAP_WITH_TRUSTED};
  return std::ranges::count(kBooleans, type) != 0;
}

CK_RV StoredForm(const CK_ATTRIBUTE& entry, ByteView& value) {
  if (!entry.pValue && entry.ulValueLen != 0) return CKR_ARGUMENTS_BAD;
  if (entry.ulValueLen == CK_UNAVAILABLE_INFORMATION) return CKR_ATTRIBUTE_VALUE_INVALID;
  value = AsBytes(entry.pValue, entry.ulValueLen);
  if (IsBoolean(entry.type)) {
    if (value.empty()) return CKR_ATTRIBUTE_VALUE_INVALID;
    value = value.first(1);
  }
  // Objects keep a point's coordinates alone.
  if (entry.type == CKA_EC_POINT && value.size() % 8 == 1 && value[0] == kUncompressedPoint) {
    value = value.subspan(1);
  }
  return CKR_OK;
}

CK_RV Flatten(ByteView records, SecureBytes& flat) {
  if (records.size() % sizeof(CK_ATTRIBUTE) != 0) return CKR_ATTRIBUTE_VALUE_INVALID;
  const AttributeTemplate entries(reinterpret_cast<const CK_ATTRIBUTE*>(records.data()),
                                  records.size() / sizeof(CK_ATTRIBUTE));
  SecureByteWriter out;
  for (const CK_ATTRIBUTE& entry : entries) {
    if (IsTemplateAttribute(entry.type)) return CKR_ATTRIBUTE_VALUE_INVALID;
    ByteView value;
    RETURN_IF_FAILED(StoredForm(entry, value));
    out.Le32(entry.type).Le32(value.size()).Put(value);
  }
  flat = out.Take();
  return CKR_OK;
}

}  // namespace

bool IsTemplateAttribute(CK_ATTRIBUTE_TYPE type) {
  return type == CKA_WRAP_TEMPLATE || type == CKA_UNWRAP_TEMPLATE || type == CKA_DERIVE_TEMPLATE;
}

CK_RV CallerTemplate::Read(RawTemplate raw) {
  if (raw.IsNull()) return CKR_ARGUMENTS_BAD;
  for (const CK_ATTRIBUTE& entry : raw.Span()) {
    // It could name another object's key, to use or to delete.
    if (entry.type == CKA_KEY_FID) return CKR_ATTRIBUTE_READ_ONLY;
    ByteView value;
    RETURN_IF_FAILED(StoredForm(entry, value));
    if (IsTemplateAttribute(entry.type)) {
      RETURN_IF_FAILED(Flatten(value, ownValues_.emplace_back()));
      value = ownValues_.back();
    }
    Set(entry.type, value);
  }
  return CKR_OK;
}

ByteView CallerTemplate::Value(CK_ATTRIBUTE_TYPE type) const {
  const CK_ATTRIBUTE* entry = FindTemplateAttribute(entries_, type);
  return entry ? AsBytes(entry->pValue, entry->ulValueLen) : ByteView();
}

uint64_t CallerTemplate::TotalValueSize() const {
  uint64_t total = 0;
  for (const CK_ATTRIBUTE& entry : entries_) total += entry.ulValueLen;
  return total;
}

bool CallerTemplate::CheckModulusLength() const {
  CK_OBJECT_CLASS objectClass = 0;
  const ByteView given = Value(CKA_CLASS);
  std::copy_n(given.begin(), std::min(given.size(), sizeof objectClass),
              reinterpret_cast<uint8_t*>(&objectClass));
  if ((objectClass != CKO_PUBLIC_KEY && objectClass != CKO_PRIVATE_KEY) || !Has(CKA_MODULUS))
    return true;
  const size_t length = Value(CKA_MODULUS).size();
  return 64 < length && length < 512;
}

void CallerTemplate::Default(CK_ATTRIBUTE_TYPE type, ByteView value) {
  if (!Has(type)) Set(type, ownValues_.emplace_back(ToSecureBytes(value)));
}

void CallerTemplate::Set(CK_ATTRIBUTE_TYPE type, ByteView value) {
  std::erase_if(entries_, [type](const CK_ATTRIBUTE& entry) { return entry.type == type; });
  entries_.push_back(TemplateEntry(type, value));
}

}  // namespace zorv::tokmod
