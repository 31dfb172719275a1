#pragma once

#include <functional>
#include <optional>

#include "tokmod/core/pcsc/pcsc_device.h"
#include "tokmod/providers/minidriver/card_errors.h"
#include "tokmod/providers/minidriver/card_interface.h"
#include "tokmod/providers/minidriver/minidriver_context.h"

namespace zorv::tokmod {

// Locks a slot while its token talks to the card over the host's handle.
class CardSlotLock {
 public:
  CardSlotLock(const SlotPtr& slot, const CARD_DATA& card);

  [[nodiscard]] CK_RV Result() const { return locked_.Result(); }
  bool HasLostCard() const { return device_.LastReach() == vq_dev_t::Reach::kNoCard; }

 private:
  static Slot* Lend(Slot& slot, vq_dev_t& device);
  static void TakeBack(Slot* slot) { slot->PopDevice(); }

  pcsc_dev_t device_;
  ThreadMutexHolder section_;  // First, so that no other thread ever uses the lent device.
  UniqueResource<Slot*, TakeBack> loan_;
  LockedSlot locked_;
};

// One call from the host. Every DWORD result, here and in the callbacks, is ready for the host.
class CardCall {
 public:
  CardCall(const CARD_DATA& card, MinidriverContextPtr context, SlotPtr slot)
      : card_(card), context_(std::move(context)), slot_(std::move(slot)) {}

  MinidriverContext& context() const { return *context_; }
  [[nodiscard]] DWORD RequireWritable() const;

  // Takes the slot for the rest of the call; a second time does nothing.
  [[nodiscard]] DWORD Lock();
  Slot& slot() const { return *slot_; }
  IAuthManager& auth() const { return *slot_->GetAuthManager(); }
  PIN_SET AuthenticatedRoles() const;
  [[nodiscard]] DWORD RequireUser() const;

  // Lock, and what the two getters need besides: objects and containers in step with the card.
  [[nodiscard]] DWORD LockObjects();
  IContainerManager& containers() const { return *slot_->GetContainerManager(); }
  IFileSystem& files() const { return *slot_->GetMinidriverFileSystem(); }

  // The call's result, a failure told as SCARD_W_REMOVED_CARD when the card went during it.
  [[nodiscard]] DWORD Finish(DWORD result) const;

  // Gives the host a copy in memory of its own; null for no bytes.
  [[nodiscard]] DWORD HandOver(ByteView bytes, BYTE*& buffer, DWORD& size) const;
  void FreeHostBuffer(void* buffer) const;

 private:
  const CARD_DATA& card_;
  const MinidriverContextPtr context_;
  const SlotPtr slot_;
  std::optional<CardSlotLock> lock_;
};

// What every entry checks first. Lowers a version above ours in the caller's record.
[[nodiscard]] DWORD CheckCardData(CARD_DATA* card);

// The id that the record carries; 0 for none.
inline uintptr_t ContextIdOf(const CARD_DATA& card) {
  return reinterpret_cast<uintptr_t>(card.pvVendorSpecific);
}

// Catches everything, and makes a failure the thread's last error too.
template <typename Body>
DWORD GuardCardEntry(Body body) noexcept {
  DWORD result = SCARD_E_UNEXPECTED;
  try {
    result = body();
  } catch (const std::bad_alloc&) {
    result = SCARD_E_NO_MEMORY;
  } catch (...) {
  }
  if (result != ERROR_SUCCESS) SetLastError(result);
  return result;
}

[[nodiscard]] DWORD RunCardCall(CARD_DATA* card, const std::function<DWORD(CardCall&)>& body);

// Turns `DWORD Body(CardCall&, ...)` into the callback that the host is given.
template <auto Body, typename... Arguments>
DWORD WINAPI CardCallback(CARD_DATA* card, Arguments... arguments) {
  return GuardCardEntry(
      [&] { return RunCardCall(card, [&](CardCall& call) { return Body(call, arguments...); }); });
}

// For the records whose version may be left at 0.
[[nodiscard]] inline DWORD CheckRecordVersion(DWORD version, DWORD current = 1) {
  return version == 0 || version == current ? ERROR_SUCCESS : ERROR_REVISION_MISMATCH;
}

}  // namespace zorv::tokmod
