#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/secure_memory.h"
#include "include/cryptoki.h"
#include "tokmod/core/base/result.h"
#include "tokmod/core/base/vendor.h"

namespace zorv::tokmod {

using AttributeTemplate = std::span<const CK_ATTRIBUTE>;

// One PKCS#11 object: attribute values exactly as given, wiped when they are replaced or dropped.
// It has no lock; a token object is used under its slot's lock. ObjectFactory makes them.
class IObj {
 public:
  using AttributeMap = std::map<CK_ATTRIBUTE_TYPE, SecureBytes>;

  IObj() = default;
  IObj(const IObj&) = delete;
  IObj& operator=(const IObj&) = delete;
  virtual ~IObj() = default;

  // Checks the attributes and fills in the defaults of the object's class.
  [[nodiscard]] virtual CK_RV CheckTemplate();

  // Zero until an object manager takes the object.
  CK_OBJECT_HANDLE handle() const { return handle_; }
  void set_handle(CK_OBJECT_HANDLE handle) { handle_ = handle; }

  const AttributeMap& attributes() const { return attributes_; }
  bool HasAttribute(CK_ATTRIBUTE_TYPE type) const { return attributes_.contains(type); }
  std::vector<CK_ATTRIBUTE_TYPE> ListAttributeTypes() const;

  // A null buffer asks for the length. kNotFound (length 0) when the attribute is absent,
  // kBufferTooSmall (length unchanged) when it does not fit.
  [[nodiscard]] CK_RV GetAttribute(CK_ATTRIBUTE_TYPE type, void* buffer, CK_ULONG* length) const;

  // The value, empty when absent; valid until the attribute changes.
  ByteView Value(CK_ATTRIBUTE_TYPE type) const;
  // Nothing when the attribute is absent or longer than the type.
  std::optional<CK_ULONG> ULong(CK_ATTRIBUTE_TYPE type) const;
  std::optional<bool> Bool(CK_ATTRIBUTE_TYPE type) const;
  bool IsTrue(CK_ATTRIBUTE_TYPE type) const { return Bool(type).value_or(false); }

  void SetAttribute(CK_ATTRIBUTE_TYPE type, ByteView value);
  void SetAttributeBool(CK_ATTRIBUTE_TYPE type, bool value);
  void SetAttributeULong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
  // Sets every entry in order, then runs CheckTemplate.
  [[nodiscard]] CK_RV SetAttributes(AttributeTemplate entries);

  // Takes a copy of the other object's attributes in place of its own.
  void AssignAttributes(const IObj& other) { attributes_ = AttributeMap(other.attributes_); }
  void SwapAttributes(IObj& other) noexcept { attributes_.swap(other.attributes_); }
  void ClearAttributes() { attributes_.clear(); }

 private:
  CK_OBJECT_HANDLE handle_ = CK_INVALID_HANDLE;
  AttributeMap attributes_;
};

using ObjPtr = std::shared_ptr<IObj>;
using ObjList = std::vector<ObjPtr>;

// These answer kNotFound for an absent attribute, kBufferTooSmall for one that is too long.
[[nodiscard]] CK_RV GetAttributeULong(const IObj& object, CK_ATTRIBUTE_TYPE type, CK_ULONG& value);
[[nodiscard]] CK_RV GetAttributeBool(const IObj& object, CK_ATTRIBUTE_TYPE type, bool& value);

// `Container` is Bytes, or SecureBytes for key material.
template <typename Container>
[[nodiscard]] CK_RV GetAttributeBytes(const IObj& object, CK_ATTRIBUTE_TYPE type,
                                      Container& value) {
  if (!object.HasAttribute(type)) return kNotFound;
  const ByteView stored = object.Value(type);
  value.assign(stored.begin(), stored.end());
  return CKR_OK;
}

// The first entry of that type, or null.
const CK_ATTRIBUTE* FindTemplateAttribute(AttributeTemplate entries, CK_ATTRIBUTE_TYPE type);

// Stands for a missing CKA_CLASS or CKA_KEY_TYPE.
inline constexpr CK_ULONG kUnknownType = 0x80000000;

inline CK_OBJECT_CLASS ClassOf(const IObj& object) {
  return object.ULong(CKA_CLASS).value_or(kUnknownType);
}

inline CK_KEY_TYPE KeyTypeOf(const IObj& object) {
  return object.ULong(CKA_KEY_TYPE).value_or(kUnknownType);
}

// Zero for a key that lives only in software.
inline CK_ULONG KeyFidOf(const IObj& object) { return object.ULong(CKA_KEY_FID).value_or(0); }

// A public, private or secret key.
bool IsKey(const IObj& object);

}  // namespace zorv::tokmod
