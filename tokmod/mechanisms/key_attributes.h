#pragma once

#include "tokmod/core/objects/object.h"

// What mechanisms ask of key objects. A check gives `refusal` for another value, and the read's own
// code for an attribute that cannot be read.
namespace zorv::tokmod {

[[nodiscard]] CK_RV RequireULong(const IObj& key, CK_ATTRIBUTE_TYPE type, CK_ULONG expected,
                                 CK_RV refusal);
[[nodiscard]] CK_RV RequireBool(const IObj& key, CK_ATTRIBUTE_TYPE type, bool expected,
                                CK_RV refusal);

// A missing key gives CKR_ARGUMENTS_BAD.
[[nodiscard]] CK_RV RequireClass(const ObjPtr& key, CK_OBJECT_CLASS keyClass, CK_RV refusal);
[[nodiscard]] CK_RV RequireKey(const ObjPtr& key, CK_OBJECT_CLASS keyClass, CK_KEY_TYPE keyType,
                               CK_RV refusal);

// A private key of that type that is, or is not, a token object; else CKR_GENERAL_ERROR.
[[nodiscard]] CK_RV RequirePrivateKey(const ObjPtr& key, CK_KEY_TYPE keyType, bool onToken);

// A piece of key material. Objects have empty ones by default, which count as missing.
[[nodiscard]] CK_RV GetKeyComponent(const IObj& key, CK_ATTRIBUTE_TYPE type, SecureBytes& value);

// The length that a new secret key's template asks for; 0 when that is not a number.
size_t RequestedLength(const IObj& key, size_t whenAbsent);

}  // namespace zorv::tokmod
