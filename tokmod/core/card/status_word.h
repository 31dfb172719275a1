#pragma once

#include <optional>

#include "tokmod/core/pcsc/device.h"

namespace zorv::tokmod {

inline constexpr StatusWord kSwSuccess = 0x9000;
inline constexpr StatusWord kSwSecurityNotSatisfied = 0x6982;
inline constexpr StatusWord kSwPinBlocked = 0x6983;
inline constexpr StatusWord kSwConditionsNotSatisfied = 0x6985;
inline constexpr StatusWord kSwBadSecureMessaging = 0x6988;
inline constexpr StatusWord kSwFileNotFound = 0x6A82;

// The library's own words: the card left its reader; the command could not be sent or its answer
// was lost on the way; there is no card session, or the answer could not be read. After the
// first two the card may or may not have carried the command out.
inline constexpr StatusWord kSwCardGone = 0xFFFD;
inline constexpr StatusWord kSwNotSent = 0xFFFE;
inline constexpr StatusWord kSwNoSession = 0xFFFF;

CK_RV MapStatusWord(StatusWord word);

// Whether the card has refused a PIN, as opposed to having failed.
constexpr bool IsPinRefusal(StatusWord word) { return word >> 8 == 0x63 || word == kSwPinBlocked; }

// The tries that a PIN has left, if the word tells.
constexpr std::optional<unsigned> TriesLeft(StatusWord word) {
  if (word == kSwPinBlocked) return 0;
  if ((word & 0xFFF0) == 0x63C0) return word & 0x0F;
  return std::nullopt;
}

}  // namespace zorv::tokmod
