#pragma once

#include "base/win32.h"
#include "include/cryptoki.h"

// Returns from the calling function when `expression` gives a code other than 0.
#define RETURN_IF_FAILED(expression)                         \
  do {                                                       \
    if (const auto failure_ = (expression)) return failure_; \
  } while (false)

namespace zorv::tokmod {

// The library's layers answer each other with CKR_* codes, a few SCARD_E_* codes about files, and
// these. No front end passes them on to its caller.
inline constexpr CK_RV kAlreadyExists = 0x10001;
inline constexpr CK_RV kNoContainer = 0x10002;
inline constexpr CK_RV kNotFound = 0x10003;
inline constexpr CK_RV kBufferTooSmall = 0x10004;
inline constexpr CK_RV kNotSupported = 0x10005;
inline constexpr CK_RV kDirectoryNotEmpty = 0x80800001;

// Windows declares the SCARD_* codes signed; this makes one comparable with a CK_RV.
constexpr CK_RV AsResult(LONG code) { return static_cast<CK_RV>(code); }

// True when a file or its directory does not exist, as opposed to a failure of the card.
constexpr bool IsMissingFile(CK_RV result) {
  return result == AsResult(SCARD_E_FILE_NOT_FOUND) || result == AsResult(SCARD_E_DIR_NOT_FOUND);
}

}  // namespace zorv::tokmod
