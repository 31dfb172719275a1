#pragma once

#include <utility>

#include "tokmod/core/card/token.h"
#include "tokmod/core/objects/object.h"

// What the mechanisms that run on the card share.
namespace zorv::tokmod {

// Whatever went wrong in a card operation, the caller of a mechanism sees a device error, except a
// card without room, which a caller tells as a full token.
[[nodiscard]] constexpr CK_RV CardResult(CK_RV result) {
  return result == CKR_OK || result == CKR_DEVICE_MEMORY ? result : CKR_DEVICE_ERROR;
}

// Runs `ask(SecureBytes& answer) -> CK_RV` and copies the answer, which must fill `out` exactly.
template <typename Ask>
[[nodiscard]] CK_RV AskCard(MutableByteView out, Ask ask, CK_RV wrongLength = CKR_DEVICE_ERROR) {
  SecureBytes answer;
  RETURN_IF_FAILED(CardResult(ask(answer)));
  if (answer.size() != out.size()) return wrongLength;
  std::ranges::copy(answer, out.begin());
  return CKR_OK;
}

[[nodiscard]] inline CK_RV GetKeyFileId(const IObj& key, FileId& id) {
  CK_ULONG value = 0;
  RETURN_IF_FAILED(GetAttributeULong(key, CKA_KEY_FID, value));
  id = static_cast<FileId>(value);
  return id == value ? CKR_OK : CKR_GENERAL_ERROR;
}

// A message that waits for the card to hash it, which takes it only whole.
class CardMessage {
 public:
  void Clear() { parts_ = SecureBytes(); }
  void Add(ByteView part) { Append(parts_, part); }

  // AskCard with `ask(ByteView message, SecureBytes& answer)`, for the parts added and then `last`.
  template <typename Ask>
  [[nodiscard]] CK_RV Finish(ByteView last, MutableByteView out, Ask ask) {
    SecureBytes joined = std::exchange(parts_, {});
    if (!joined.empty()) Append(joined, last);
    const ByteView message = joined.empty() ? last : ByteView(joined);
    return AskCard(out, [&](SecureBytes& answer) { return ask(message, answer); });
  }

 private:
  SecureBytes parts_;
};

}  // namespace zorv::tokmod
