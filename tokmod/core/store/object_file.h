#pragma once

#include <string>
#include <string_view>

#include "tokmod/core/objects/object.h"

namespace zorv::tokmod {

// Every token object is one file of this directory, named by its kind and a number: "cert0001".
inline constexpr std::string_view kObjectDirectory = "pkcs11";
inline constexpr unsigned kMaxObjectFileNumber = 9998;

// Empty for a class that is not stored.
std::string ObjectFileName(CK_OBJECT_CLASS objectClass, unsigned number);

// The class of object that a file of this name holds.
std::optional<CK_OBJECT_CLASS> ParseObjectFileName(std::string_view name);
// The number that ObjectFileName gave the name; nothing for another name.
std::optional<unsigned> ObjectFileNumber(std::string_view name);

// The content is one record per non-empty attribute, in ascending order: type and length (32 bits
// each, little-endian), then the value.
SecureBytes WriteTemplateFile(const IObj& object);

// Null unless the content is whole records that make a valid object.
ObjPtr ReadTemplateFile(ByteView content);

}  // namespace zorv::tokmod
