#include "settings.h"
#include "tokmod/core/base/identity_strings.h"
#include "tokmod/core/base/string_helpers.h"
#include "tokmod/pkcs11/exports/call_frame.h"

using namespace zorv;
using namespace zorv::tokmod;

namespace {

CK_SLOT_INFO DescribeSlot(CK_SLOT_ID id, const Slot& slot) {
  CK_SLOT_INFO info{.flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT,
                    .hardwareVersion = {1, 0},
                    .firmwareVersion = {1, 0}};
  if (slot.HasToken()) info.flags |= CKF_TOKEN_PRESENT;
  FillBlankPadded(info.slotDescription, slot.HasToken()
                                            ? WideToUtf8(slot.GetReaderName())
                                            : "ZORV-CA virtual Slot " + std::to_string(id));
  FillBlankPadded(info.manufacturerID, WideToNarrow(IdentityStrings::kTokenManufacturer, CP_ACP));
  return info;
}

// Leaves the user a key that no PIN gives, until the SO sets one. The token says that it is
// initialised only while it is whole: the mark of a re-issue under way goes before the first
// object does, and leaves with the new label at the last command, once nothing of the old token is
// left. A token cut off in between is one to initialise again.
CK_RV Reissue(Slot& slot, std::string_view label) {
  IToken& token = *slot.GetToken();
  CK_FLAGS flags;
  RETURN_IF_FAILED(token.GetTokenFlags(flags));
  if (!(flags & kReissueUnderway)) RETURN_IF_FAILED(token.SetTokenFlags(flags | kReissueUnderway));
  IObjectManager& objects = *slot.GetObjectManager();
  for (const ObjPtr& object : objects.ListObjects()) RETURN_IF_FAILED(objects.RemoveObject(object));
  // What an earlier cut left, as the card's journal names it.
  bool settled = false;
  RETURN_IF_FAILED(token.GetStore()->Settle(settled));
  RETURN_IF_FAILED(slot.GetAuthManager()->SetPin(kUserPinId, settings::kInitialUserPinKey));
  RETURN_IF_FAILED(token.GetTokenFlags(flags));
  return token.SetLabelAndFlags(label, (flags & ~kReissueUnderway) | CKF_TOKEN_INITIALIZED);
}

CK_RV InitToken(CK_SLOT_ID id, Slot& slot, ByteView soPin, std::string_view label) {
  RETURN_IF_FAILED(ChangeResult(slot.RefreshObjects()));
  RETURN_IF_FAILED(WithSessionManager([&](CP11SessionManager& sessions) {
    return sessions.CountSessions(id) == 0 ? CKR_OK : CKR_SESSION_EXISTS;
  }));
  RETURN_IF_FAILED(ChangeResult(LoginWithPin(*slot.GetAuthManager(), CKU_SO, soPin)));
  using enum SlotEventType;
  return Announced(slot, TokenInitBegin, TokenInitDone, TokenInitFailed,
                   [&] { return Reissue(slot, label); });
}

}  // namespace

CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  if (!count) return CKR_ARGUMENTS_BAD;
  return WithSlots([&](SlotManager& slots) {
    const auto ids =
        slots.FindSlots([&](const Slot& slot) { return !tokenPresent || slot.HasToken(); });
    const CK_ULONG capacity = std::exchange(*count, ids.size());
    if (!list) return CKR_OK;
    if (capacity < ids.size()) return CKR_BUFFER_TOO_SMALL;
    std::ranges::copy(ids, list);
    return CKR_OK;
  });
}

CK_RV C_GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO_PTR info) {
  if (!info) return CKR_ARGUMENTS_BAD;
  return WithLockedSlot(id, [&](Slot& slot) {
    *info = DescribeSlot(id, slot);
    return CKR_OK;
  });
}

CK_RV C_GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO_PTR info) {
  if (!info) return CKR_ARGUMENTS_BAD;
  return WithToken(id, [&](Slot& slot) {
    return slot.RefreshObjects() == CKR_OK ? slot.GetTokenInfo(*info) : CKR_GENERAL_ERROR;
  });
}

CK_RV C_GetMechanismList(CK_SLOT_ID id, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  if (!count) return CKR_ARGUMENTS_BAD;
  return WithToken(id,
                   [&](Slot& slot) { return slot.GetAlgFactory()->GetMechanismList(list, count); });
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
  if (!info) return CKR_ARGUMENTS_BAD;
  return WithToken(id,
                   [&](Slot& slot) { return slot.GetAlgFactory()->GetMechanismInfo(type, *info); });
}

CK_RV C_InitToken(CK_SLOT_ID id, CK_UTF8CHAR_PTR pin, CK_ULONG pinSize, CK_UTF8CHAR_PTR label) {
  if (!pin || pinSize == 0 || !label) return CKR_ARGUMENTS_BAD;
  // A change answers as the card did, as the other changes of the token do.
  return WithLockedSlot(
      id,
      [&](Slot& slot) {
        return InitToken(id, slot, {pin, pinSize}, LabelText(label));
      },
      CKR_DEVICE_REMOVED);
}

CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR id, CK_VOID_PTR reserved) {
  if (reserved || !id || (flags & ~CKF_DONT_BLOCK)) return CKR_ARGUMENTS_BAD;
  return WithSlots([&](SlotManager& slots) { return slots.WaitForSlotEvent(flags == 0, *id); });
}
