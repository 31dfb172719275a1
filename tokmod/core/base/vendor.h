#pragma once

#include <cstdint>

#include "include/tokmod_aux.h"

// Bytes that applications may keep with a certificate.
inline constexpr CK_ATTRIBUTE_TYPE CKA_CERTIFICATE_VENDOR_DATA = 0x80515A56;

inline constexpr CK_KEY_TYPE CKK_SSF33 = 0x80000021;
inline constexpr CK_KEY_TYPE CKK_SCB2 = 0x80000028;

// Writes the material of an existing key object into the card.
inline constexpr CK_MECHANISM_TYPE CKM_IMPORT_KEY = 0x80000001;

namespace zorv::tokmod {

// A card file. In CKA_KEY_FID it may also be a secret-key slot, which is no file.
using FileId = uint16_t;

inline constexpr FileId kSecretKeySlotBase = 0x0500;

constexpr bool IsSecretKeySlot(FileId id) { return (id & 0xFF00) == kSecretKeySlotBase; }

}  // namespace zorv::tokmod
