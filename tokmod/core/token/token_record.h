#pragma once

#include <array>

#include "tokmod/core/card/token.h"
#include "tokmod/core/fs/file_system.h"

namespace zorv::tokmod {

inline constexpr FilePath kTokenInfoFile{"tkinfdir", "tokeninfo"};

// What a token keeps about itself, as it lies in that file.
struct TokenRecord {
  std::array<uint8_t, 32> label{};  // Padded with blanks.
  CK_FLAGS flags = 0;
  CK_ULONG loginTimeoutMs = 0;
};

static_assert(sizeof(TokenRecord) == 40);
static_assert(offsetof(TokenRecord, flags) == 32);

// What a token holds in its record once it is formatted.
inline constexpr CK_FLAGS kFormattedTokenFlags =
    CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;

// What every token reports whatever its record says, also one that other software formatted.
inline constexpr CK_FLAGS kAlwaysReportedFlags = kFormattedTokenFlags;

// A token whose re-issue was cut off is not initialised, whatever else its record says.
constexpr CK_FLAGS ReportedFlags(CK_FLAGS recorded) {
  const CK_FLAGS flags = (recorded & ~kReissueUnderway) | kAlwaysReportedFlags;
  return recorded & kReissueUnderway ? flags & ~CKF_TOKEN_INITIALIZED : flags;
}

}  // namespace zorv::tokmod
