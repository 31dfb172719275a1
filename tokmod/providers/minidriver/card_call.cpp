/*
 * Carries one host callback from its raw CARD_DATA record to a result for the host. RunCardCall
 * checks the record, finds the live context and slot behind it, runs the callback's body on a
 * CardCall and passes the outcome through Finish. The body takes the slot by Lock or LockObjects,
 * and the CardCall holds it until it is destroyed, after Finish has asked the device about the
 * card.
 */
#include "tokmod/providers/minidriver/card_call.h"

#include <algorithm>

namespace zorv::tokmod {
namespace {

constexpr DWORD kOldestVersion = 4, kNewestVersion = 6;

}  // namespace

CardSlotLock::CardSlotLock(const SlotPtr& slot, const CARD_DATA& card)
    : device_(slot->GetReaderName(), {card.pbAtr, card.cbAtr}, card.hSCardCtx, card.hScard),
      section_(slot->mutex()),
      loan_(Lend(*slot, device_)),
      locked_(loan_ ? slot : nullptr) {}

// A refused device yields null, so loan_ has nothing to take back and locked_ gets no slot.
Slot* CardSlotLock::Lend(Slot& slot, vq_dev_t& device) {
  return slot.PushDevice(device) == CKR_OK ? &slot : nullptr;
}

DWORD CardCall::RequireWritable() const {
  return context_->readOnly ? SCARD_E_UNSUPPORTED_FEATURE : ERROR_SUCCESS;
}

// A failed lock is kept as well, so a second call repeats its result rather than trying again.
DWORD CardCall::Lock() {
  if (!lock_) lock_.emplace(slot_, card_);
  return MapToCardError(lock_->Result());
}

DWORD CardCall::LockObjects() {
  RETURN_IF_FAILED(Lock());
  return MapToCardError(slot_->RefreshObjects());
}

PIN_SET CardCall::AuthenticatedRoles() const {
  return (IsUserLoggedIn(auth()) ? PinSetOf(ROLE_USER) : 0) |
         (IsSoLoggedIn(auth()) ? PinSetOf(ROLE_ADMIN) : 0);
}

DWORD CardCall::RequireUser() const {
  return IsUserLoggedIn(auth()) ? ERROR_SUCCESS : SCARD_W_SECURITY_VIOLATION;
}

DWORD CardCall::Finish(DWORD result) const {
  // A refused PIN was spent all the same, and its holder must hear of it.
  constexpr DWORD kTrueAnyway[] = {ERROR_SUCCESS, static_cast<DWORD>(SCARD_W_WRONG_CHV),
                                   static_cast<DWORD>(SCARD_W_CHV_BLOCKED)};
  // lock_ is tested before use, for a call that ended before Lock has no device to ask.
  const bool cardGone = !std::ranges::count(kTrueAnyway, result) && lock_ && lock_->HasLostCard();
  return cardGone ? SCARD_W_REMOVED_CARD : result;
}

// On failure buffer and size keep their values; on success the host owns the copy and frees it
// with pfnCspFree.
DWORD CardCall::HandOver(ByteView bytes, BYTE*& buffer, DWORD& size) const {
  BYTE* copy = nullptr;
  if (!bytes.empty()) {
    copy = static_cast<BYTE*>(card_.pfnCspAlloc(bytes.size()));
    if (!copy) return SCARD_E_NO_MEMORY;
    std::ranges::copy(bytes, copy);
  }
  buffer = copy;
  size = bytes.size();
  return ERROR_SUCCESS;
}

void CardCall::FreeHostBuffer(void* buffer) const {
  if (buffer) card_.pfnCspFree(buffer);
}

DWORD CheckCardData(CARD_DATA* card) {
  if (!card) return SCARD_E_INVALID_PARAMETER;
  if (card->dwVersion < kOldestVersion) return ERROR_REVISION_MISMATCH;
  // A record of version 7 becomes 6 and goes on; one of version 3 was refused above.
  if (card->dwVersion > kNewestVersion) card->dwVersion = kNewestVersion;
  if (!card->pbAtr || !card->pwszCardName || !card->pfnCspAlloc || !card->pfnCspReAlloc ||
      !card->pfnCspFree) {
    return SCARD_E_INVALID_PARAMETER;
  }
  return card->hScard ? ERROR_SUCCESS : SCARD_E_INVALID_HANDLE;
}

DWORD RunCardCall(CARD_DATA* card, const std::function<DWORD(CardCall&)>& body) {
  RETURN_IF_FAILED(CheckCardData(card));
  MinidriverContextPtr context = MinidriverRegistry::Instance().Find(ContextIdOf(*card));
  if (!context) return SCARD_E_INVALID_PARAMETER;
  SlotPtr slot = context->LiveSlot();
  if (!slot) return SCARD_E_NO_SMARTCARD;
  CardCall call(*card, std::move(context), std::move(slot));
  return call.Finish(body(call));
}

}  // namespace zorv::tokmod
