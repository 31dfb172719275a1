#pragma once

#include <cstdint>

#include "include/tokmod_aux.h"

namespace zorv::tokmod {

// A card file. In CKA_KEY_FID it may also be a secret-key slot, which is no file.
using FileId = uint16_t;

inline constexpr FileId kSecretKeySlotBase = 0x0500;

constexpr bool IsSecretKeySlot(FileId id) { return (id & 0xFF00) == kSecretKeySlotBase; }

}  // namespace zorv::tokmod
