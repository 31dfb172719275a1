#pragma once

#include <list>

#include "tokmod/core/objects/object.h"

namespace zorv::tokmod {

// An application's attribute array, as it crosses the boundary.
struct RawTemplate {
  CK_ATTRIBUTE* entries;
  CK_ULONG count;

  bool IsNull() const { return !entries && count != 0; }
  std::span<CK_ATTRIBUTE> Span() const { return {entries, count}; }
};

// What an elliptic-curve point starts with at the boundary, and not in an object.
inline constexpr uint8_t kUncompressedPoint = 0x04;

// The attributes whose value is itself a template. Objects keep those flat, without pointers.
bool IsTemplateAttribute(CK_ATTRIBUTE_TYPE type);

// What an application wants an object to hold, checked and in the form in which objects keep it.
// Of two entries of one type the later counts. It borrows the application's values.
class CallerTemplate {
 public:
  CallerTemplate() = default;
  CallerTemplate(const CallerTemplate&) = delete;

  [[nodiscard]] CK_RV Read(RawTemplate raw);

  AttributeTemplate Entries() const { return entries_; }
  bool Has(CK_ATTRIBUTE_TYPE type) const { return FindTemplateAttribute(entries_, type); }
  // Empty when absent.
  ByteView Value(CK_ATTRIBUTE_TYPE type) const;
  bool IsTrue(CK_ATTRIBUTE_TYPE type) const { return Has(type) && Value(type).front() != CK_FALSE; }
  uint64_t TotalValueSize() const;

  // False for an RSA key whose modulus is not 65 to 511 bytes long.
  bool CheckModulusLength() const;

  // These do nothing when the application has given that attribute.
  void Default(CK_ATTRIBUTE_TYPE type, ByteView value);
  void DefaultULong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) { Default(type, BytesOf(value)); }

 private:
  void Set(CK_ATTRIBUTE_TYPE type, ByteView value);

  std::vector<CK_ATTRIBUTE> entries_;
  std::list<SecureBytes> ownValues_;
};

}  // namespace zorv::tokmod
