#pragma once

#include "tokmod/core/base/vendor.h"

namespace zorv::tokmod {

// The card files whose ids are fixed.
inline constexpr FileId kMasterFile = 0x3F00;
inline constexpr FileId kMasterKeyFile = 0x3F01;
inline constexpr FileId kApplicationDf = 0x4E10;
inline constexpr FileId kApplicationKeyFile = 0x3F02;
inline constexpr FileId kRetryLimitsFile = 0x9F00;  // The user's limit, then the SO's.
inline constexpr FileId kBuiltInRsaKeyFile = 0xA000;

// The card keeps a PIN's limit and its tries left in a nibble each.
constexpr bool IsRetryLimit(unsigned limit) { return 1 <= limit && limit <= 15; }

// Secret-key slots 0x01 to 0x0B hold DES keys, 0x11 to 0x1B AES keys.
inline constexpr uint8_t kFirstDesSlot = 0x01;
inline constexpr uint8_t kFirstAesSlot = 0x11;
inline constexpr uint8_t kSlotsPerCipher = 11;

constexpr size_t SecretKeySlotSize(uint8_t slot) { return slot >= kFirstAesSlot ? 32 : 24; }

// The kinds of key in a key file.
enum CardKeyType : uint8_t {
  kChannelEncryptionKeyType = 1,
  kChannelMacKeyType = 2,
  kPinKeyType = 4,
  kSecretKeyType = 5,
};

}  // namespace zorv::tokmod
