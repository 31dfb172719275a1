#pragma once

#include "base/win32.h"
#include "include/cryptoki.h"

namespace zorv::tokmod {

// Below the front ends every result is a CK_RV: a CKR_* value or one of these.
inline constexpr CK_RV kAlreadyExists = 0x10001;
inline constexpr CK_RV kNoContainer = 0x10002;
inline constexpr CK_RV kNotFound = 0x10003;
inline constexpr CK_RV kBufferTooSmall = 0x10004;
inline constexpr CK_RV kNotSupported = 0x10005;
inline constexpr CK_RV kDirectoryNotEmpty = 0x80800001;

// The card's word for a key reference that it cannot use.
inline constexpr CK_RV kKeyNotUsable = 0xA5;

// PC/SC's codes, which the minidriver hands on as they are.
inline constexpr CK_RV kDirectoryNotFound = 0x80100023;  // SCARD_E_DIR_NOT_FOUND
inline constexpr CK_RV kFileNotFound = 0x80100024;       // SCARD_E_FILE_NOT_FOUND
inline constexpr CK_RV kDirectoryExists = 0x80100025;    // SCARD_E_NO_DIR
inline constexpr CK_RV kFileExists = 0x80100026;         // SCARD_E_NO_FILE
inline constexpr CK_RV kCardReset = 0x80100068;          // SCARD_W_RESET_CARD

// True when a file or its directory does not exist, as opposed to a failure of the card.
constexpr bool IsMissingFile(CK_RV result) {
  return result == kFileNotFound || result == kDirectoryNotFound;
}

}  // namespace zorv::tokmod

#define RETURN_IF_FAILED(...)                                       \
  do {                                                              \
    if (const CK_RV failure_ = (__VA_ARGS__); failure_ != CKR_OK) { \
      return failure_;                                              \
    }                                                               \
  } while (false)
