#pragma once

#include "tokmod/core/card/login_state.h"

namespace zorv::tokmod {

// How the flags of CK_TOKEN_INFO follow what happens to a PIN.

// The SO's flags are the user's, four bits higher.
constexpr CK_FLAGS PinFlagsOf(PinRole role, CK_FLAGS userFlags) {
  return role == PinRole::kUser ? userFlags : userFlags << 4;
}

// What the card's try counter of a PIN decides; the rest the card cannot tell.
inline constexpr CK_FLAGS kUserPinWarnings =
    CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED;
inline constexpr CK_FLAGS kPinWarnings = kUserPinWarnings | kUserPinWarnings << 4;

constexpr CK_FLAGS FlagsAfterLogin(CK_FLAGS flags, PinRole role) {
  return flags & ~PinFlagsOf(role, kUserPinWarnings);
}

constexpr CK_FLAGS FlagsAfterRefusal(CK_FLAGS flags, PinRole role, unsigned triesLeft) {
  const CK_FLAGS warning = triesLeft == 0   ? CKF_USER_PIN_LOCKED
                           : triesLeft == 1 ? CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY
                                            : CKF_USER_PIN_COUNT_LOW;
  return FlagsAfterLogin(flags, role) | PinFlagsOf(role, warning);
}

// A PIN with all its tries has been proven since its last refusal, or has been set.
constexpr CK_FLAGS FlagsForTries(CK_FLAGS flags, PinRole role, unsigned triesLeft, unsigned limit) {
  return triesLeft >= limit ? FlagsAfterLogin(flags, role)
                            : FlagsAfterRefusal(flags, role, triesLeft);
}

constexpr CK_FLAGS FlagsAfterSet(CK_FLAGS flags, PinRole role) {
  return FlagsAfterLogin(flags, role) | PinFlagsOf(role, CKF_USER_PIN_TO_BE_CHANGED);
}

constexpr CK_FLAGS FlagsAfterChange(CK_FLAGS flags, PinRole role) {
  flags |= CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED;
  if (role == PinRole::kUser) flags |= CKF_USER_PIN_INITIALIZED;
  return FlagsAfterLogin(flags, role) & ~PinFlagsOf(role, CKF_USER_PIN_TO_BE_CHANGED);
}

}  // namespace zorv::tokmod
