#pragma once

#include "base/bytes.h"
#include "include/cryptoki.h"

namespace zorv::tokmod {

// Whatever went wrong in a card operation, the caller of a mechanism sees a device error.
[[nodiscard]] constexpr CK_RV CardResult(CK_RV result) {
  return result == CKR_OK ? CKR_OK : CKR_DEVICE_ERROR;
}

// Copies a card's answer, which must fill `out` exactly.
[[nodiscard]] inline CK_RV CopyCardAnswer(ByteView answer, MutableByteView out) {
  if (answer.size() != out.size()) return CKR_DEVICE_ERROR;
  std::ranges::copy(answer, out.begin());
  return CKR_OK;
}

}  // namespace zorv::tokmod
