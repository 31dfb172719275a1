#pragma once

#include "tokmod/core/objects/object.h"

namespace zorv::tokmod {

// Makes the object class that a template asks for, with its defaults filled in. Every function
// gives null for an unknown class or subtype and for a template that the class refuses.
class ObjectFactory {
 public:
  // `subtype` is the key or certificate type; 0 for data objects.
  static ObjPtr Create(CK_OBJECT_CLASS objectClass, CK_ULONG subtype, AttributeTemplate entries);
  static ObjPtr CreateObject(AttributeTemplate entries);
};

// For the library's own templates:
//   ObjectBuilder(CKO_SECRET_KEY).ULong(CKA_KEY_TYPE, CKK_AES).Value(CKA_VALUE, key).Create()
class ObjectBuilder {
 public:
  explicit ObjectBuilder(CK_OBJECT_CLASS objectClass) { ULong(CKA_CLASS, objectClass); }

  ObjectBuilder& Value(CK_ATTRIBUTE_TYPE type, ByteView value);
  ObjectBuilder& ULong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
  ObjectBuilder& Bool(CK_ATTRIBUTE_TYPE type, bool value);
  ObjectBuilder& True(std::initializer_list<CK_ATTRIBUTE_TYPE> types);

  ObjPtr Create() const;

 private:
  IObj::AttributeMap draft_;
};

// A template entry that borrows `value`.
inline CK_ATTRIBUTE TemplateEntry(CK_ATTRIBUTE_TYPE type, ByteView value) {
  return {type, const_cast<uint8_t*>(value.data()), static_cast<CK_ULONG>(value.size())};
}

}  // namespace zorv::tokmod
