#include "include/tokmod_aux.h"
#include "tokmod/pkcs11/exports/call_frame.h"

namespace zorv::tokmod {
namespace {

static_assert(sizeof(E_AUX_FUNCTION_LIST) == 82 &&
              offsetof(E_AUX_FUNCTION_LIST, E_LockToken) == 58);
static_assert(sizeof(E_PIN_INFO) == 8);
static_assert(offsetof(E_PRIVATE_INIT_PARAMS, soPin) == 10 &&
              offsetof(E_PRIVATE_INIT_PARAMS, loginTimeout) == 35);

// Unlike the standard functions, these say why a slot could not be locked.
template <typename Work>
CK_RV WithAuxSlot(CK_SLOT_ID id, Work work) {
  return WithSlot(id, [&](const SlotPtr& slot) -> CK_RV {
    const LockedSlot locked(slot);
    if (!locked) return locked.Result();
    const CK_RV result = work(*locked);
    return slot->HasToken() ? AsCallerSees(slot.get(), result) : result;
  });
}

CK_RV ReadTries(IAuthManager& auth, PinId id, CK_BYTE& limit, CK_BYTE& remaining) {
  CK_ULONG tries;
  RETURN_IF_FAILED(auth.GetMaxRetries(id, tries));
  limit = tries;
  RETURN_IF_FAILED(auth.GetRemainingRetries(id, tries));
  remaining = tries;
  return CKR_OK;
}

CK_RV E_PrivateInitToken(CK_SLOT_ID id, E_PRIVATE_INIT_PARAMS* params) {
  if (!params) return CKR_ARGUMENTS_BAD;
  return WithAuxSlot(id, [&](Slot& slot) {
    using enum SlotEventType;
    return Announced(slot, TokenFormatBegin, TokenFormatDone, TokenFormatFailed,
                     [&] { return slot.InitToken(*params); });
  });
}

CK_RV E_SetTokenLabel(CK_SLOT_ID id, CK_USER_TYPE, CK_UTF8CHAR*, CK_ULONG, const char* label) {
  if (!label) return CKR_ARGUMENTS_BAD;
  return WithAuxSlot(id, [&](Slot& slot) { return ChangeResult(slot.SetLabel(LabelText(label))); });
}

CK_RV E_GetPinInfo(CK_SLOT_ID id, E_PIN_INFO* info) {
  if (!info) return CKR_ARGUMENTS_BAD;
  return WithAuxSlot(id, [&](Slot& slot) {
    IAuthManager* const auth = slot.GetAuthManager();
    if (!auth) return CKR_GENERAL_ERROR;
    RETURN_IF_FAILED(
        ReadTries(*auth, kUserPinId, info->userMaxRetries, info->userRemainingRetries));
    RETURN_IF_FAILED(ReadTries(*auth, kSoPinId, info->soMaxRetries, info->soRemainingRetries));
    CK_TOKEN_INFO token;
    RETURN_IF_FAILED(slot.GetTokenInfo(token));
    info->flags = token.flags;
    return CKR_OK;
  });
}

CK_RV E_WaitForSlotEventEx(CK_FLAGS flags, CK_SLOT_ID* id, CK_ULONG* type, CK_ULONG* value, void*) {
  if (!id || !type || !value) return CKR_ARGUMENTS_BAD;
  return WithSlots([&](SlotManager& slots) {
    SlotEvent event;
    const CK_RV result = slots.WaitForSlotEventEx(flags != CKF_DONT_BLOCK, event);
    if (result == CKR_OK || event.type == SlotEventType::AllTokensRemoved) {
      *id = event.slotId;
      *type = static_cast<CK_ULONG>(event.type);
      *value = event.value;
    }
    return result;
  });
}

CK_RV E_NoOp() { return CKR_OK; }

// Taking the slot is all there is to it.
CK_RV E_TouchToken(CK_SLOT_ID id) {
  return WithAuxSlot(id, [](Slot&) { return CKR_OK; });
}

CK_RV E_TouchTokenEx(CK_SLOT_ID id, void* unread) {
  return unread ? E_TouchToken(id) : CKR_ARGUMENTS_BAD;
}

CK_RV E_GetLoginTimeout(CK_SLOT_ID id, CK_ULONG* milliseconds) {
  if (!milliseconds) return CKR_ARGUMENTS_BAD;
  return WithAuxSlot(id, [&](Slot& slot) { return slot.GetLoginTimeout(*milliseconds); });
}

CK_RV E_GetLoginTimeoutState(CK_SLOT_ID id, CK_BBOOL query, CK_ULONG* state, CK_ULONG* size) {
  if (!query || !size) return CKR_ARGUMENTS_BAD;
  return WithSlot(id, [&](const SlotPtr& slot) {
    if (!state || *size < sizeof *state) {
      *size = sizeof *state;
      return state ? CKR_BUFFER_TOO_SMALL : CKR_OK;
    }
    if (!slot->HasToken()) return CKR_TOKEN_NOT_PRESENT;
    *state = static_cast<CK_ULONG>(slot->IsLoginExpired());
    return CKR_OK;
  });
}

CK_RV E_NotifyTokenEvent(CK_SLOT_ID id, void* unread1, void* unread2) {
  if (!unread1 || !unread2) return CKR_ARGUMENTS_BAD;
  return WithAuxSlot(id, [](Slot& slot) {
    slot.Notify(SlotEventType::TokenNotice1);
    slot.Notify(SlotEventType::TokenNotice2);
    return CKR_OK;
  });
}

CK_RV E_LockToken(CK_SLOT_ID id) {
  return WithEnvironment([&](CP11Env& environment) {
    return WithSlot(id, [&](const SlotPtr& slot) {
      LockedSlot locked(slot);
      RETURN_IF_FAILED(locked.Result());
      environment.KeepLock(id, std::move(locked));
      return CKR_OK;
    });
  });
}

CK_RV E_UnlockToken(CK_SLOT_ID id) {
  return WithEnvironment([&](CP11Env& environment) {
    return WithSlot(id, [&](const SlotPtr&) { return environment.ReleaseKeptLock(id); });
  });
}

E_AUX_FUNCTION_LIST auxFunctionList = {
    .version = {1, 0},
    .E_PrivateInitToken = E_PrivateInitToken,
    .E_SetTokenLabel = E_SetTokenLabel,
    .E_GetPinInfo = E_GetPinInfo,
    .E_WaitForSlotEventEx = E_WaitForSlotEventEx,
    .E_NoOp = E_NoOp,
    .E_TouchToken = E_TouchToken,
    .E_GetLoginTimeout = E_GetLoginTimeout,
    .E_GetLoginTimeoutState = E_GetLoginTimeoutState,
    .E_NotifyTokenEvent = E_NotifyTokenEvent,
    .E_TouchTokenEx = E_TouchTokenEx,
    .E_LockToken = E_LockToken,
    .E_LockTokenEx = E_LockToken,
    .E_UnlockToken = E_UnlockToken,
};

}  // namespace
}  // namespace zorv::tokmod

CK_RV E_GetAuxFunctionList(E_AUX_FUNCTION_LIST** list) {
  if (!list) return CKR_ARGUMENTS_BAD;
  *list = &zorv::tokmod::auxFunctionList;
  return CKR_OK;
}
