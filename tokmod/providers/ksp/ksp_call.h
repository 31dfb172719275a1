#pragma once

#include <mutex>
#include <new>
#include <optional>

#include "tokmod/providers/ksp/ksp_context.h"

// How each entry of the function table reaches its context: one guard for the error convention,
// and one holder of the context and its bound slot.
namespace zorv::tokmod {

// Catches everything (memory that runs out is NTE_NO_MEMORY, anything else NTE_FAIL); the thread's
// last error is then what LastErrorSlot holds, even after a success, which therefore leaves the
// error of an earlier call.
template <typename Body>
SECURITY_STATUS GuardKspEntry(Body body) noexcept {
  SECURITY_STATUS result = NTE_FAIL;
  try {
    result = body();
  } catch (const std::bad_alloc&) {
    result = Failed(NTE_NO_MEMORY);
  } catch (...) {
    LastErrorSlot() = static_cast<DWORD>(NTE_FAIL);
    result = NTE_FAIL;
  }
  SetLastError(LastErrorSlot());
  return result;
}

// The context of a caller's handle, held for one call with its mutex, which comes before any
// slot lock. A call that carries NCRYPT_SILENT_FLAG makes the context silent while it lasts.
class KspCall {
 public:
  explicit KspCall(NCRYPT_PROV_HANDLE provider, DWORD flags = 0);
  ~KspCall();

  explicit operator bool() const { return context_ != nullptr; }
  CKspContext& context() const { return *context_; }

  // Binds the context to a token; call it before LockSlot.
  [[nodiscard]] SECURITY_STATUS Bind(std::wstring_view container);
  // Takes the bound slot's lock and refreshes its objects; a context bound to no slot, or to one
  // that has gone, needs neither. A failure is stored for the caller.
  [[nodiscard]] SECURITY_STATUS LockSlot();
  // The call's status, a failure told as the device's where the card went, and stored.
  SECURITY_STATUS Finish(SECURITY_STATUS status) const;

 private:
  KspContextPtr context_;
  std::unique_lock<ThreadMutex> hold_;
  std::optional<LockedSlot> slot_;
};

// Runs a member under the context's mutex and its bound slot's lock.
template <typename Member, typename... Arguments>
SECURITY_STATUS KspEntry(NCRYPT_PROV_HANDLE provider, DWORD flags, Member member,
                         Arguments... arguments) {
  return GuardKspEntry([&] {
    KspCall call(provider, flags);
    if (!call) return Failed(NTE_BAD_UID);
    if (const SECURITY_STATUS failure = call.LockSlot()) return call.Finish(failure);
    return call.Finish((call.context().*member)(arguments...));
  });
}

// The same after binding the context to a token.
template <typename Member, typename... Arguments>
SECURITY_STATUS KspBindingEntry(NCRYPT_PROV_HANDLE provider, DWORD flags,
                                std::wstring_view container, Member member,
                                Arguments... arguments) {
  return GuardKspEntry([&] {
    KspCall call(provider, flags);
    if (!call) return Failed(NTE_BAD_UID);
    if (const SECURITY_STATUS failure = call.Bind(container)) return failure;
    if (const SECURITY_STATUS failure = call.LockSlot()) return call.Finish(failure);
    return call.Finish((call.context().*member)(arguments...));
  });
}

}  // namespace zorv::tokmod
