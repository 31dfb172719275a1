#include "tokmod/providers/ui/login_ui.h"

#include "base/text.h"
#include "base/text_format.h"
#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"
#include "tokmod/providers/ui/dialog_ids.h"
#include "tokmod/providers/ui/multi_language.h"

namespace zorv::tokmod {
namespace {

constexpr DWORD kNoticePauseMs = 1000;
constexpr size_t kMaxMessage = 259;
constexpr UINT kMessageStyle = MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND | MB_TOPMOST;

SlotPtr FindSlot(CK_SLOT_ID id) {
  const std::shared_ptr<SlotManager> slots = GetSlotManager();
  return slots ? slots->GetSlot(id) : nullptr;
}

// The fields admit printable ASCII only, so one byte per character is the PIN's UTF-8 form too.
SecureString Narrow(SecureWString& pin) {
  SecureString narrow = WideToNarrow<SecureString>(pin, CP_UTF8);
  Wipe(pin);
  return narrow;
}

}  // namespace

CLoginUI::CLoginUI(CK_SLOT_ID slotId, HWND owner) : CLoginUI(FindSlot(slotId), owner) {}

CLoginUI::CLoginUI(SlotPtr slot, HWND owner)
    : CPinDialog(IDD_LOGIN, owner), slot_(std::move(slot)) {
  AddField(IDC_LOGIN_PIN, IDC_LOGIN_PIN_KEYS, pins_.current);
  RegisterHandlers();
}

CLoginUI::~CLoginUI() { pins_.Wipe(); }

int CLoginUI::Run() {
  while (!blocked_ && !removed_ && !loggedIn_) {
    pins_.Wipe();
    const INT_PTR result = DoModal();
    if (result != IDOK) {
      pins_.Wipe();
      return IDCANCEL;
    }
    notice_.reset();
    loggedIn_ = pins_.changeRequested ? ChangePin() : Login();
    pins_.Wipe();
    SendNotice();
  }
  return IDOK;
}

// Others may need the card to hear it, so the lock is given up meanwhile.
void CLoginUI::SendNotice() {
  if (!notice_ || !HoldsToken()) return;
  slot_->Unlock();
  slot_->Notify(*notice_);
  Sleep(kNoticePauseMs);
  if (slot_->Lock() == CKR_OK) return;
  // The token left meanwhile: the caller's unlock is still owed its slot lock.
  slot_->mutex().lock();
  removed_ = true;
  error_ = SCARD_W_REMOVED_CARD;
}

bool CLoginUI::HoldsToken() const {
  if (!slot_ || !slot_->HasToken() || slot_->IsRemoved()) return false;
  const std::shared_ptr<SlotManager> slots = GetSlotManager();
  if (!slots) return false;
  return std::ranges::any_of(slots->FindSlots(),
                             [&](CK_SLOT_ID id) { return slots->GetSlot(id) == slot_; });
}

bool CLoginUI::Removed() {
  Tell(LocalizeString(20007, L"The token has been removed!"));
  removed_ = true;
  error_ = SCARD_W_REMOVED_CARD;
  return false;
}

void CLoginUI::Tell(const std::wstring& text) const {
  MessageBoxW(Owner(), text.substr(0, kMaxMessage).c_str(),
              LocalizeString(20001, L"Initial Password Verfication").c_str(), kMessageStyle);
}

bool CLoginUI::Login() {
  SecureString pin = Narrow(pins_.current);
  IAuthManager* auth = HoldsToken() ? slot_->GetAuthManager() : nullptr;
  if (!auth) return Removed();
  if (IsSoLoggedIn(*auth)) {
    error_ = SCARD_W_SECURITY_VIOLATION;
    return false;
  }
  PinId id = 0;
  PinInfo info = {};
  CK_RV result = auth->UserTypeToPinId(CKU_USER, id);
  if (result == CKR_OK) result = auth->GetPinInfo(id, info);
  if (result == CKR_OK) {
    result =
        info.AllowsLength(pin.size()) ? auth->Login(id, HashPin(AsBytes(pin))) : CKR_PIN_LEN_RANGE;
  }
  Wipe(pin);
  if (result != CKR_OK) return Failed(result, id, true);
  if (slot_->RefreshObjects() != CKR_OK) {
    error_ = NTE_FAIL;
    return false;
  }
  return true;
}

bool CLoginUI::ChangePin() {
  SecureString oldPin = Narrow(pins_.current), newPin = Narrow(pins_.newPin);
  Wipe(pins_.confirmation);
  IAuthManager* auth = HoldsToken() ? slot_->GetAuthManager() : nullptr;
  if (!auth) return Removed();
  PinId id = 0;
  CK_RV result = auth->UserTypeToPinId(CKU_USER, id);
  const SecureBytes newKey = HashPin(AsBytes(newPin));
  if (result == CKR_OK) result = auth->ChangePin(id, HashPin(AsBytes(oldPin)), newKey);
  Wipe(oldPin);
  Wipe(newPin);
  if (result != CKR_OK) return Failed(result, id, false);
  notice_ = SlotEventType::PinChanged;
  // The PIN has changed all the same; the user is asked for the new one.
  if (const CK_RV login = auth->Login(id, newKey); login != CKR_OK) return Failed(login, id, false);
  if (slot_->RefreshObjects() != CKR_OK) {
    error_ = NTE_FAIL;
    return false;
  }
  return true;
}

bool CLoginUI::Failed(CK_RV result, PinId id, bool warnOfLastTry) {
  error_ = SCARD_W_CARD_NOT_AUTHENTICATED;
  switch (result) {
    case CKR_PIN_LEN_RANGE:
      error_ = SCARD_E_INVALID_CHV;
      Tell(LocalizeString(
          20006, L"The initial password's length is out of range, please check and reinput!"));
      return false;
    case CKR_PIN_INVALID:
      error_ = SCARD_E_INVALID_CHV;
      Tell(LocalizeString(
          20005, L"The initial password has invalid charactors, please check and reinput!"));
      return false;
    case CKR_PIN_INCORRECT: {
      CK_ULONG tries = 0;
      const CK_RV query = slot_->GetAuthManager()->GetRemainingRetries(id, tries);
      if (query == CKR_DEVICE_ERROR && tries == 0) return Removed();
      if (tries == 0) break;
      std::wstring text =
          FormatText(L"%s %d", {LocalizeString(20003, L"User Pin is Wrong! Retry times :"),
                                static_cast<int64_t>(tries)});
      if (tries == 1 && warnOfLastTry) {
        text += L"\n\n" +
                LocalizeString(20012, L"If user PIN is still incorrect, user PIN will be blocked!");
      }
      notice_ = notice_.value_or(SlotEventType::LoginFailed);
      Tell(text);
      return false;
    }
    case CKR_PIN_LOCKED:
      break;
    default:
      if (!HoldsToken()) return Removed();
      error_ = SCARD_W_REMOVED_CARD;
      Tell(LocalizeString(20008, L"Some unknown error has occured，please retry or cancel!"));
      return false;
  }
  blocked_ = true;
  notice_ = notice_.value_or(SlotEventType::PinLocked);
  Tell(LocalizeString(20002, L"USBKEY PIN has been blocked!"));
  return false;
}

}  // namespace zorv::tokmod
