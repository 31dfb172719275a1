#include "tokmod/pkcs11/attribute_access.h"

#include "base/byte_reader.h"
#include "tokmod/core/base/output_buffer.h"
#include "tokmod/pkcs11/container_name.h"

namespace zorv::tokmod {
namespace {

constexpr CK_ATTRIBUTE_TYPE kRsaSecrets[] = {CKA_PRIVATE_EXPONENT, CKA_PRIME_1,    CKA_PRIME_2,
                                             CKA_EXPONENT_1,       CKA_EXPONENT_2, CKA_COEFFICIENT};

// Changing one of these would reveal a hidden value, or part an object from what the card holds.
constexpr CK_ATTRIBUTE_TYPE kFixed[] = {CKA_CLASS,
                                        CKA_KEY_TYPE,
                                        CKA_TOKEN,
                                        CKA_PRIVATE,
                                        CKA_MODIFIABLE,
                                        CKA_LOCAL,
                                        CKA_KEY_GEN_MECHANISM,
                                        CKA_ALWAYS_SENSITIVE,
                                        CKA_NEVER_EXTRACTABLE};
constexpr CK_ATTRIBUTE_TYPE kKeyMaterial[] = {CKA_VALUE,   CKA_VALUE_LEN,    CKA_VALUE_BITS,
                                              CKA_MODULUS, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT,
                                              CKA_PRIME,   CKA_BASE,         CKA_EC_PARAMS};

// All that can change in each kind of certificate.
constexpr CK_ATTRIBUTE_TYPE kOpenInX509[] = {CKA_ID, CKA_ISSUER, CKA_SERIAL_NUMBER};
constexpr CK_ATTRIBUTE_TYPE kOpenInAttributeCertificate[] = {CKA_AC_ISSUER, CKA_ATTR_TYPES,
                                                             CKA_SERIAL_NUMBER};

bool IsAmong(std::span<const CK_ATTRIBUTE_TYPE> types, CK_ATTRIBUTE_TYPE type) {
  return std::ranges::count(types, type) != 0;
}

bool IsExtractable(const IObj& object) { return object.Bool(CKA_EXTRACTABLE).value_or(true); }

bool IsHidden(const IObj& object, CK_ATTRIBUTE_TYPE type) {
  if (!object.IsTrue(CKA_SENSITIVE) && IsExtractable(object)) return false;
  const bool isRsaPrivateKey = ClassOf(object) == CKO_PRIVATE_KEY && KeyTypeOf(object) == CKK_RSA;
  return type == CKA_VALUE || (isRsaPrivateKey && IsAmong(kRsaSecrets, type));
}

CK_RV Refuse(CK_ATTRIBUTE& entry, CK_RV reason) {
  entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
  return reason;
}

// A short buffer is told the length that it needs.
CK_RV AnswerWithLength(CK_ATTRIBUTE& entry, ByteView value) {
  CK_ULONG length = entry.ulValueLen;
  const CK_RV result = OutputBuffer(entry.pValue, &length).Put(value);
  entry.ulValueLen = length;
  return result == CKR_OK ? CKR_OK : CKR_BUFFER_TOO_SMALL;
}

CK_RV Answer(CK_ATTRIBUTE& entry, ByteView value) {
  return AnswerWithLength(entry, value) == CKR_OK ? CKR_OK : Refuse(entry, CKR_BUFFER_TOO_SMALL);
}

// The entry's buffer is an array of CK_ATTRIBUTE, each of which brings a buffer of its own or null.
CK_RV AnswerTemplate(CK_ATTRIBUTE& entry, ByteView flat) {
  std::vector<std::pair<uint32_t, ByteView>> records;
  for (ByteReader in(flat); !in.Empty();) {
    auto& [type, value] = records.emplace_back();
    uint32_t size;
    if (!in.Le32(type) || !in.Le32(size) || !in.Take(size, value))
      return Refuse(entry, CKR_ATTRIBUTE_TYPE_INVALID);
  }
  const size_t size = records.size() * sizeof(CK_ATTRIBUTE);
  if (entry.pValue && entry.ulValueLen < size) return Refuse(entry, CKR_BUFFER_TOO_SMALL);
  entry.ulValueLen = size;
  if (!entry.pValue) return CKR_OK;

  CK_RV result = CKR_OK;
  for (auto* inner = static_cast<CK_ATTRIBUTE*>(entry.pValue);
       const auto& [type, value] : records) {
    inner->type = type;
    if (Answer(*inner++, value) != CKR_OK) result = CKR_BUFFER_TOO_SMALL;
  }
  return result;
}

CK_RV ReadAttribute(const ObjPtr& object, const IContainerManager& containers,
                    CK_ATTRIBUTE& entry) {
  if (IsHidden(*object, entry.type)) return Refuse(entry, CKR_ATTRIBUTE_SENSITIVE);
  if (entry.type == CKA_CONTAINER_NAME) {
    const auto name = ContainerNameOf(object, containers);
    return name ? AnswerWithLength(entry, AsBytes(*name))
                : Refuse(entry, CKR_ATTRIBUTE_TYPE_INVALID);
  }
  if (!object->HasAttribute(entry.type)) return Refuse(entry, CKR_ATTRIBUTE_TYPE_INVALID);
  const ByteView value = object->Value(entry.type);
  if (IsTemplateAttribute(entry.type)) return AnswerTemplate(entry, value);
  // The bare point, without the OCTET STRING that PKCS#11 puts around it.
  if (entry.type == CKA_EC_POINT && !value.empty())
    return Answer(entry, Concat({BytesOf(kUncompressedPoint), value}));
  return Answer(entry, value);
}

bool IsReadOnly(const IObj& object, CK_ATTRIBUTE_TYPE type) {
  if (ClassOf(object) == CKO_CERTIFICATE) {
    const CK_CERTIFICATE_TYPE kind = object.ULong(CKA_CERTIFICATE_TYPE).value_or(CKC_X_509);
    if (kind == CKC_X_509) return !IsAmong(kOpenInX509, type);
    if (kind == CKC_X_509_ATTR_CERT) return !IsAmong(kOpenInAttributeCertificate, type);
  }
  return IsAmong(kFixed, type) ||
         (IsKey(object) && (IsAmong(kKeyMaterial, type) || IsAmong(kRsaSecrets, type)));
}

CK_RV CheckChange(const IObj& object, const CallerTemplate& changes, CK_ATTRIBUTE_TYPE type) {
  if (IsReadOnly(object, type)) return CKR_ATTRIBUTE_READ_ONLY;
  switch (type) {
    case CKA_ALWAYS_AUTHENTICATE: {
      const bool needsNoLogin = ClassOf(object) == CKO_PRIVATE_KEY && !object.IsTrue(CKA_PRIVATE);
      return needsNoLogin && changes.IsTrue(type) ? CKR_ATTRIBUTE_VALUE_INVALID : CKR_OK;
    }
    case CKA_SENSITIVE:
      return object.IsTrue(type) && !changes.IsTrue(type) ? CKR_ATTRIBUTE_READ_ONLY : CKR_OK;
    case CKA_EXTRACTABLE:
      return !IsExtractable(object) && changes.IsTrue(type) ? CKR_ATTRIBUTE_READ_ONLY : CKR_OK;
    default:
      return CKR_OK;
  }
}

}  // namespace

CK_RV ReadAttributes(const ObjPtr& object, const IContainerManager& containers,
                     std::span<CK_ATTRIBUTE> entries) {
  static_assert(CKR_ATTRIBUTE_SENSITIVE < CKR_ATTRIBUTE_TYPE_INVALID &&
                CKR_ATTRIBUTE_TYPE_INVALID < CKR_BUFFER_TOO_SMALL);
  CK_RV gravest = CKR_OK;
  for (CK_ATTRIBUTE& entry : entries) {
    const CK_RV result = ReadAttribute(object, containers, entry);
    if (result != CKR_OK && (gravest == CKR_OK || result < gravest)) gravest = result;
  }
  return gravest;
}

CK_RV CheckAttributeChanges(const IObj& object, const CallerTemplate& changes) {
  for (const CK_ATTRIBUTE& entry : changes.Entries())
    RETURN_IF_FAILED(CheckChange(object, changes, entry.type));
  return CKR_OK;
}

}  // namespace zorv::tokmod
