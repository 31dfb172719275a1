/*
 * Turns a result of the token core into the code that the host gets, by a search through one
 * table. The first pair whose left half matches decides, and a result without a pair becomes one
 * general failure code.
 */
#include "tokmod/providers/minidriver/card_errors.h"

#include <utility>

namespace zorv::tokmod {
namespace {

// Several results share one code, so the mapping cannot be undone: kDirectoryExists and
// kFileExists both become ERROR_FILE_EXISTS.
constexpr std::pair<CK_RV, DWORD> kErrors[] = {
    {CKR_OK, ERROR_SUCCESS},
    {CKR_HOST_MEMORY, SCARD_E_NO_MEMORY},
    {CKR_SLOT_ID_INVALID, SCARD_E_UNKNOWN_READER},
    {CKR_ARGUMENTS_BAD, SCARD_E_INVALID_PARAMETER},
    {CKR_DATA_LEN_RANGE, SCARD_E_NO_MEMORY},
    {CKR_DEVICE_ERROR, SCARD_E_NO_READERS_AVAILABLE},
    {CKR_DEVICE_MEMORY, SCARD_E_WRITE_TOO_MANY},
    {CKR_DEVICE_REMOVED, SCARD_W_REMOVED_CARD},
    {CKR_MECHANISM_INVALID, SCARD_E_UNSUPPORTED_FEATURE},
    {CKR_PIN_INCORRECT, SCARD_W_WRONG_CHV},
    {CKR_PIN_LOCKED, SCARD_W_CHV_BLOCKED},
    {CKR_TEMPLATE_INCOMPLETE, SCARD_E_INVALID_PARAMETER},
    {CKR_TOKEN_NOT_PRESENT, SCARD_E_NO_SMARTCARD},
    {CKR_USER_NOT_LOGGED_IN, SCARD_W_SECURITY_VIOLATION},
    {kAlreadyExists, ERROR_ALREADY_EXISTS},
    {kNoContainer, SCARD_E_NO_KEY_CONTAINER},
    {kNotFound, SCARD_E_NO_FILE},
    {kBufferTooSmall, SCARD_E_NO_MEMORY},
    {kNotSupported, SCARD_E_CARD_UNSUPPORTED},
    {kDirectoryNotFound, SCARD_E_DIR_NOT_FOUND},
    {kFileNotFound, SCARD_E_FILE_NOT_FOUND},
    {kDirectoryExists, ERROR_FILE_EXISTS},
    {kFileExists, ERROR_FILE_EXISTS},
};

}  // namespace

DWORD MapToCardError(CK_RV result) {
  for (const auto& [from, to] : kErrors) {
    if (from == result) return to;
  }
  // A new core result needs a row in the table, or the host sees only this.
  return SCARD_F_UNKNOWN_ERROR;
}

}  // namespace zorv::tokmod
