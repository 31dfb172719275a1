#include "tokmod/pkcs11/session.h"

#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"
#include "tokmod/pkcs11/session_manager.h"

namespace zorv::tokmod {
namespace {

CK_RV CheckNobodyIsLoggedIn(const SessionScope& scope, CK_USER_TYPE type) {
  if (!scope.IsSoSession() && !scope.IsUserSession()) return CKR_OK;
  return scope.IsSoSession() == (type == CKU_SO) ? CKR_USER_ALREADY_LOGGED_IN
                                                 : CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
}

// Tells the other processes, and gives what the application is told.
CK_RV ReportFailedLogin(Slot& slot, CK_RV failure) {
  // These say that no PIN was tried.
  constexpr CK_RV kNothingTried[] = {CKR_ARGUMENTS_BAD, CKR_PIN_LEN_RANGE,
                                     CKR_TOKEN_NOT_RECOGNIZED};
  if (!std::ranges::count(kNothingTried, failure)) {
    slot.Notify(failure == CKR_PIN_LOCKED ? SlotEventType::PinLocked : SlotEventType::LoginFailed);
  }
  constexpr CK_RV kPassedOn[] = {CKR_PIN_INCORRECT, CKR_PIN_LOCKED, CKR_DEVICE_ERROR,
                                 CKR_DEVICE_REMOVED};
  return std::ranges::count(kPassedOn, failure) ? failure : CKR_GENERAL_ERROR;
}

}  // namespace

SlotPtr CP11Session::CurrentSlot(SlotManager& slots) {
  SlotPtr slot = slots.GetSlot(slotId_);
  if (slot != lastSlot_.lock()) active_ = {};
  lastSlot_ = slot;
  return slot;
}

CK_RV CP11Session::WithSlot(const Work& work) {
  const auto slots = GetSlotManager();
  if (!slots) return CKR_HOST_MEMORY;
  const SlotPtr slot = CurrentSlot(*slots);
  const LockedSlot locked(slot);
  if (!locked) return AsCallerSees(slot.get(), CKR_DEVICE_ERROR);
  SessionScope scope(*slot, objects_, handle_, readWrite_);
  return AsCallerSees(slot.get(), work(scope));
}

// Taking the card costs a round trip to the smart-card service, longer than much software work.
CK_RV CP11Session::WithSlotOnly(const Work& work) {
  const auto slots = GetSlotManager();
  if (!slots) return CKR_HOST_MEMORY;
  const SlotPtr slot = CurrentSlot(*slots);
  const bool cardWaits = !slot || !slot->HasToken() || slot->IsRemoved() ||
                         slot->IsLoginExpired() == LoginExpiry::kExpired;
  if (cardWaits) return WithSlot(work);
  const ThreadMutexHolder lock(slot->mutex());
  slot->NoteLoginActivity();
  SessionScope scope(*slot, objects_, handle_, readWrite_);
  return AsCallerSees(slot.get(), work(scope));
}

CK_RV CP11Session::WithObjects(const Work& work) {
  return WithSlot([&](SessionScope& scope) {
    RETURN_IF_FAILED(scope.RefreshObjects());
    return work(scope);
  });
}

CK_RV CP11Session::GetSessionInfo(CK_SESSION_INFO* info) {
  if (!info) return CKR_ARGUMENTS_BAD;
  return WithSlot([&](SessionScope& scope) {
    if (!scope.slot().HasToken()) return CKR_DEVICE_REMOVED;
    *info = {slotId_, scope.State(), CKF_SERIAL_SESSION | (readWrite_ ? CKF_RW_SESSION : 0), 0};
    return CKR_OK;
  });
}

CK_RV CP11Session::Login(CK_USER_TYPE type, ByteView pin,
                         const std::function<bool()>& hasReadOnlySession) {
  return WithSlot([&](SessionScope& scope) -> CK_RV {
    IAuthManager* const auth = scope.slot().GetAuthManager();
    if (!auth) return CKR_GENERAL_ERROR;
    if (type > CKU_CONTEXT_SPECIFIC) return CKR_ARGUMENTS_BAD;
    if (type == CKU_SO && hasReadOnlySession()) return CKR_SESSION_READ_ONLY_EXISTS;
    const bool forOperation = type == CKU_CONTEXT_SPECIFIC;
    RETURN_IF_FAILED(forOperation ? CheckContextLogin(scope) : CheckNobodyIsLoggedIn(scope, type));

    const CK_RV result = LoginWithPin(*auth, type, pin);
    if (forOperation && result == CKR_PIN_LOCKED) auth->Logout(kUserPinId);
    if (result != CKR_OK) return ReportFailedLogin(scope.slot(), result);
    if (forOperation) active_.SoleSignOrDecrypt()->contextLogin = Operation::ContextLogin::kDone;
    // The login stands even when the objects that it opens cannot be read just now.
    if (type == CKU_USER) static_cast<void>(scope.RefreshObjects());
    return CKR_OK;
  });
}

CK_RV CP11Session::CheckContextLogin(const SessionScope& scope) {
  const Operation* const operation = active_.SoleSignOrDecrypt();
  if (!operation || operation->contextLogin == Operation::ContextLogin::kNotNeeded)
    return CKR_OPERATION_NOT_INITIALIZED;
  if (operation->contextLogin == Operation::ContextLogin::kDone) return CKR_USER_ALREADY_LOGGED_IN;
  return scope.IsSoSession() ? CKR_USER_ANOTHER_ALREADY_LOGGED_IN : CKR_OK;
}

CK_RV CP11Session::Logout() {
  return WithSlot([&](SessionScope& scope) {
    if (!scope.slot().HasToken()) return CKR_DEVICE_REMOVED;
    if (!scope.IsSoSession() && !scope.IsUserSession()) return CKR_USER_NOT_LOGGED_IN;
    return CP11SessionManager::LogoutSlot(scope.slot().GetAuthManager());
  });
}

}  // namespace zorv::tokmod
