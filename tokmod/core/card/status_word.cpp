/*
 * Translates the card's status words into the result codes that callers act on, by a search
 * through a fixed table.
 */
#include "tokmod/core/card/status_word.h"

namespace zorv::tokmod {

CK_RV MapStatusWord(StatusWord word) {
  // This card's meanings, which are not always ISO's.
  static constexpr struct {
    StatusWord word;
    CK_RV result;
  } kResults[] = {
      {kSwSuccess, CKR_OK},
      {0x6282, CKR_DATA_LEN_RANGE},
      {0x6287, CKR_DATA_LEN_RANGE},
      {0x6582, CKR_DATA_LEN_RANGE},
      {0x6700, CKR_DATA_LEN_RANGE},
      {0x6B00, CKR_DATA_LEN_RANGE},
      {0x6283, kFileNotFound},
      {0x6986, kFileNotFound},
      {kSwFileNotFound, kFileNotFound},
      {kSwSecurityNotSatisfied, CKR_USER_NOT_LOGGED_IN},
      {kSwPinBlocked, CKR_PIN_LOCKED},
      {0x6984, kKeyNotUsable},
      {kSwConditionsNotSatisfied, kFileExists},
      {0x6A83, kDirectoryNotFound},
      {0x6A84, CKR_DEVICE_MEMORY},
      {kSwCardGone, CKR_DEVICE_REMOVED},
  };
  // Each word has one row, so their order does not matter. DigestOnCard depends on the row for
  // 0x6984, which triggers its key import.
  for (const auto& row : kResults) {
    if (row.word == word) return row.result;
  }
  // Also reached by PIN refusals such as 0x63C2.
  return CKR_DEVICE_ERROR;
}

}  // namespace zorv::tokmod
