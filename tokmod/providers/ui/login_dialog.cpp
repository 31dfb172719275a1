// The "Verify User PIN" dialog itself: what CLoginUI::Run shows for each attempt.
#include "tokmod/core/base/identity_strings.h"
#include "tokmod/providers/ui/dialog_ids.h"
#include "tokmod/providers/ui/login_ui.h"
#include "tokmod/providers/ui/multi_language.h"
#include "tokmod/providers/ui/set_pin_ui.h"

namespace zorv::tokmod {

void CLoginUI::RegisterHandlers() {
  AddHandler(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInitDialog(); });
  AddHandler(WM_COMMAND,
             [this](WPARAM wParam, LPARAM) { return OnCommand(LOWORD(wParam), HIWORD(wParam)); });
}

INT_PTR CLoginUI::OnInitDialog() {
  LocalizeDialog(Handle(), IDD_LOGIN);
  AttachFields(IdentityStrings::kUserPinLength.max);
  CenterOnMonitor(Handle());
  const PinDialogChoices choices = PinDialogChoices::Load();
  Check(IDC_LOGIN_KEYBOARD, choices.keyboardInLogin);
  ShowKeyboard(choices.keyboardInLogin);
  Activate(0);
  UpdateLoginButton();
  pins_.changeRequested = false;
  ForceForeground(Handle());
  return FALSE;  // The focus is set.
}

INT_PTR CLoginUI::OnCommand(int id, int code) {
  switch (id) {
    case IDCANCEL:
    case IDC_LOGIN_CANCEL:
      EndWith(IDCANCEL);
      return TRUE;
    case IDOK:
    case IDC_LOGIN:
      if (!IsWindowEnabled(Item(IDC_LOGIN))) return TRUE;
      SaveFields();
      EndWith(IDOK);
      return TRUE;
    case IDC_LOGIN_PIN:
      if (code == SEN_CHANGE) UpdateLoginButton();
      return TRUE;
    case IDC_LOGIN_KEYBOARD: {
      PinDialogChoices choices = PinDialogChoices::Load();
      choices.keyboardInLogin = IsChecked(IDC_LOGIN_KEYBOARD);
      PinDialogChoices::Save(choices);
      ShowKeyboard(choices.keyboardInLogin);
      UpdateLoginButton();
      return TRUE;
    }
    case IDC_LOGIN_CHANGE_PIN:
      OnChangePinButton();
      return TRUE;
    default:
      return FALSE;
  }
}

void CLoginUI::OnFieldChanged(size_t) { UpdateLoginButton(); }

void CLoginUI::UpdateLoginButton() {
  EnableItem(IDC_LOGIN, FieldText(0).size() >= IdentityStrings::kUserPinLength.min);
}

// The change dialog starts with the keyboard as this one has it, and with the PIN typed here as
// the old PIN. Its OK has Run change the PIN instead of logging in.
void CLoginUI::OnChangePinButton() {
  SaveFields();
  Wipe(pins_.newPin);
  Wipe(pins_.confirmation);
  PinDialogChoices choices = PinDialogChoices::Load();
  choices.keyboardInChange = choices.keyboardInLogin;
  PinDialogChoices::Save(choices);
  CSetPINUI change(Handle(), pins_);
  if (change.DoModal() == IDOK) {
    pins_.changeRequested = true;
    EndWith(IDOK);
    return;
  }
  Wipe(pins_.newPin);
  Wipe(pins_.confirmation);
  Activate(0);
}

}  // namespace zorv::tokmod
