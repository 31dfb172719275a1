#pragma once

#include <new>

#include "tokmod/providers/csp/csp_context.h"

// How each CP* export reaches its context: one guard for the error convention, and two shapes,
// with the slot lock and without.
namespace zorv::tokmod {

// Catches everything (memory that runs out is NTE_NO_MEMORY, anything else NTE_FAIL); a success
// clears the thread's last error unless `keepError`.
template <typename Body>
BOOL GuardCspEntry(Body body, bool keepError = false) noexcept {
  BOOL result = FALSE;
  try {
    result = body();
  } catch (const std::bad_alloc&) {
    LastErrorSlot() = static_cast<DWORD>(NTE_NO_MEMORY);
    result = FALSE;
  } catch (...) {
    LastErrorSlot() = static_cast<DWORD>(NTE_FAIL);
    result = FALSE;
  }
  if (result == TRUE && !keepError) LastErrorSlot() = 0;
  SetLastError(LastErrorSlot());
  return result;
}

// A result of work on `held`, with the failure that it stored told as ProviderFailure tells it.
BOOL FinishOn(const Slot* held, BOOL result);

// The context of a caller's handle, held and locked for one call.
class CspCall {
 public:
  explicit CspCall(HCRYPTPROV provider);

  explicit operator bool() const { return context_ != nullptr; }
  CCspContext& context() const { return *context_; }
  // Takes the bound slot's lock and refreshes its objects; a context bound to no slot needs
  // neither. A failure is stored for the caller.
  [[nodiscard]] bool LockSlot();
  // The call's result, with the failure that it stored told as the device's where the card went.
  BOOL Finish(BOOL result) const;

 private:
  CspContextPtr context_;
  std::unique_lock<ThreadMutex> hold_;
  std::optional<LockedSlot> slot_;
};

// Runs a member without the slot lock.
template <typename Member, typename... Arguments>
BOOL PlainCall(HCRYPTPROV provider, Member member, Arguments... arguments) {
  return GuardCspEntry([&] {
    CspCall call(provider);
    if (!call) return Fail(NTE_BAD_UID);
    return (call.context().*member)(arguments...);
  });
}

// Runs a member under the lock of the context's slot.
template <typename Member, typename... Arguments>
BOOL LockedCall(HCRYPTPROV provider, Member member, Arguments... arguments) {
  return GuardCspEntry([&] {
    CspCall call(provider);
    if (!call) return Fail(NTE_BAD_UID);
    if (!call.LockSlot()) return call.Finish(FALSE);
    return call.Finish((call.context().*member)(arguments...));
  });
}

}  // namespace zorv::tokmod
