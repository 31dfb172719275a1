#pragma once

#include <array>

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

// What every token reports whatever its record says. CKF_TOKEN_INITIALIZED is the record's alone:
// it is taken out while the token is being initialised, and a token cut off then says so.
inline constexpr CK_FLAGS kAlwaysReportedFlags = kFormattedTokenFlags & ~CKF_TOKEN_INITIALIZED;

}  // namespace zorv::tokmod
