#pragma once

#include <algorithm>
#include <new>

#include "tokmod/core/platform/windows_session.h"
#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"
#include "tokmod/pkcs11/environment.h"
#include "tokmod/pkcs11/session_manager.h"
#include "tokmod/pkcs11/session_scope.h"

// What every export does before its own work. Each frame lets no exception out (memory that runs
// out is CKR_HOST_MEMORY, anything else CKR_GENERAL_ERROR), and refuses to run before C_Initialize.
namespace zorv::tokmod {

template <typename Work>
CK_RV Guarded(Work work) noexcept {
  try {
    const CallerSessionScope caller;
    const CK_RV result = work();
    return result == kBufferTooSmall ? CKR_BUFFER_TOO_SMALL : result;
  } catch (const std::bad_alloc&) {
    return CKR_HOST_MEMORY;
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

template <typename Work>  // CK_RV(CP11Env&)
CK_RV WithEnvironment(Work work) noexcept {
  return Guarded([&]() -> CK_RV {
    const auto environment = GetP11Env();
    if (!environment) return CKR_HOST_MEMORY;
    return environment->IsInitialized() ? work(*environment) : CKR_CRYPTOKI_NOT_INITIALIZED;
  });
}

template <typename Work>  // CK_RV(SlotManager&)
CK_RV WithSlots(Work work) noexcept {
  return WithEnvironment([&](CP11Env&) -> CK_RV {
    const auto slots = GetSlotManager();
    return slots ? work(*slots) : CKR_HOST_MEMORY;
  });
}

template <typename Work>  // CK_RV(const SlotPtr&), which is not locked
CK_RV WithSlot(CK_SLOT_ID id, Work work) noexcept {
  return WithSlots([&](SlotManager& slots) -> CK_RV {
    const SlotPtr slot = slots.GetSlot(id);
    return slot ? work(slot) : CKR_SLOT_ID_INVALID;
  });
}

// A token that has gone, or goes during the call, answers `away` (AsCallerSees): a call addressed
// to the slot hears CKR_TOKEN_NOT_PRESENT, whether the token went before the call or during it.
template <typename Work>  // CK_RV(Slot&)
CK_RV WithLockedSlot(CK_SLOT_ID id, Work work, CK_RV away = CKR_TOKEN_NOT_PRESENT) noexcept {
  return WithSlot(id, [&](const SlotPtr& slot) -> CK_RV {
    const LockedSlot locked(slot);
    if (!locked) return slot->IsTokenAway() ? away : CKR_DEVICE_ERROR;
    const CK_RV result = work(*locked);
    if (!slot->HasToken()) return result;
    return AsCallerSees(slot.get(), result, away);
  });
}

template <typename Work>  // CK_RV(Slot&), locked and with a token
CK_RV WithToken(CK_SLOT_ID id, Work work) noexcept {
  return WithLockedSlot(id, [&](Slot& slot) -> CK_RV {
    return slot.HasToken() ? work(slot) : CKR_TOKEN_NOT_PRESENT;
  });
}

// For use inside a frame.
template <typename Work>  // CK_RV(CP11SessionManager&)
CK_RV WithSessionManager(Work work) {
  const auto sessions = GetP11SessionManager();
  return sessions ? work(*sessions) : CKR_HOST_MEMORY;
}

template <typename Work>  // CK_RV(CP11Session&), or with its CP11SessionManager& as well
CK_RV WithSession(CK_SESSION_HANDLE handle, Work work) noexcept {
  return WithEnvironment([&](CP11Env&) {
    return WithSessionManager([&](CP11SessionManager& sessions) -> CK_RV {
      const auto session = sessions.GetSession(handle);
      if (!session) return CKR_SESSION_HANDLE_INVALID;
      if constexpr (std::is_invocable_v<Work, CP11Session&>) {
        return work(*session);
      } else {
        return work(*session, sessions);
      }
    });
  });
}

// What a change of the token answers: the card's failures as the device's, a refused SO PIN as
// such, and any other failure as CKR_GENERAL_ERROR. A frame then tells a pulled token or a card
// that stopped answering from the rest (AsCallerSees).
inline CK_RV ChangeResult(CK_RV result) {
  constexpr CK_RV kPassedOn[] = {CKR_OK,
                                 CKR_HOST_MEMORY,
                                 CKR_DEVICE_ERROR,
                                 CKR_DEVICE_MEMORY,
                                 CKR_DEVICE_REMOVED,
                                 CKR_PIN_INCORRECT,
                                 CKR_PIN_LOCKED};
  return std::ranges::count(kPassedOn, result) ? result : CKR_GENERAL_ERROR;
}

// Announces a long piece of work to the other processes.
template <typename Work>
CK_RV Announced(Slot& slot, SlotEventType begin, SlotEventType done, SlotEventType failed,
                Work work) {
  slot.Notify(begin);
  const CK_RV result = ChangeResult(Guarded(work));
  slot.Notify(result == CKR_OK ? done : failed);
  return result;
}

// A token's label ends after 32 bytes, or before that at a zero.
inline std::string_view LabelText(const void* label) {
  const char* const text = static_cast<const char*>(label);
  return {text, strnlen(text, sizeof(CK_TOKEN_INFO::label))};
}

}  // namespace zorv::tokmod
