#pragma once

#include "tokmod/core/store/container_manager.h"

namespace zorv::tokmod {

// The place for an RSA or EC key or an X.509 certificate; nothing for any other object.
std::optional<KeyIndex> GetContainerKeyIndex(const IObj& object);

// A key that may decrypt or encrypt is an exchange key.
KeySlot GetContainerKeySpec(const IObj& key);

// What a key pair and its certificate have in common: the RSA modulus, or the EC point. Empty when
// the object does not tell.
Bytes GetPublicKeyBytes(const IObj& object);

// Nothing for a key that is neither RSA nor on a supported curve.
std::optional<unsigned> GetKeySizeBits(const IObj& key);

// A fresh GUID in upper case, without braces.
std::wstring NewContainerName();

}  // namespace zorv::tokmod
