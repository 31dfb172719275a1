#include "tokmod/providers/ui/set_pin_ui.h"

#include "tokmod/core/base/identity_strings.h"
#include "tokmod/providers/ui/dialog_ids.h"
#include "tokmod/providers/ui/multi_language.h"
#include "tokmod/providers/ui/pin_strength.h"

namespace zorv::tokmod {
namespace {

enum Field : size_t { kOld, kNew, kConfirmation };

constexpr struct {
  int id;
  COLORREF colour;
} kLamps[] = {{IDC_STRENGTH_LOW, RGB(255, 0, 0)},
              {IDC_STRENGTH_MEDIUM, RGB(192, 192, 0)},
              {IDC_STRENGTH_HIGH, RGB(0, 255, 0)}};

}  // namespace

CSetPINUI::CSetPINUI(HWND owner, PinEntry& pins) : CPinDialog(IDD_CHANGE_PIN, owner) {
  AddField(IDC_OLD_PIN, IDC_OLD_PIN_KEYS, pins.current);
  AddField(IDC_NEW_PIN, IDC_NEW_PIN_KEYS, pins.newPin);
  AddField(IDC_CONFIRM_PIN, IDC_CONFIRM_PIN_KEYS, pins.confirmation);
  AddHandler(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInitDialog(); });
  AddHandler(WM_COMMAND,
             [this](WPARAM wParam, LPARAM) { return OnCommand(LOWORD(wParam), HIWORD(wParam)); });
}

INT_PTR CSetPINUI::OnInitDialog() {
  LocalizeDialog(Handle(), IDD_CHANGE_PIN);
  AttachFields(IdentityStrings::kUserPinLength.max);
  for (size_t i = 0; i < std::size(kLamps); ++i)
    meter_[i].Attach(Item(kLamps[i].id), kLamps[i].colour);
  const PinDialogChoices choices = PinDialogChoices::Load();
  Check(IDC_CHECK_STRENGTH, choices.checkStrength);
  Check(IDC_CHANGE_KEYBOARD, choices.keyboardInChange);
  ShowKeyboard(choices.keyboardInChange);
  CenterOnMonitor(Handle());
  UpdateMeter();
  UpdateOkButton();
  Activate(kOld);
  return FALSE;
}

INT_PTR CSetPINUI::OnCommand(int id, int code) {
  if (const size_t field = FindField(id); field != SIZE_MAX) {
    if (code == SEN_CHANGE) OnFieldChanged(field);
    if (code == EN_SETFOCUS || (code == BN_CLICKED && KeyboardShown())) Activate(field);
    return TRUE;
  }
  switch (id) {
    case IDOK:
      OnOk();
      return TRUE;
    case IDCANCEL:
      EndWith(IDCANCEL);
      return TRUE;
    case IDC_CHECK_STRENGTH:
      SaveChoices();
      UpdateMeter();
      return TRUE;
    case IDC_CHANGE_KEYBOARD:
      SaveChoices();
      ShowKeyboard(IsChecked(IDC_CHANGE_KEYBOARD));
      UpdateOkButton();
      return TRUE;
    default:
      return FALSE;
  }
}

void CSetPINUI::SaveChoices() {
  PinDialogChoices choices = PinDialogChoices::Load();
  choices.checkStrength = IsChecked(IDC_CHECK_STRENGTH);
  choices.keyboardInChange = IsChecked(IDC_CHANGE_KEYBOARD);
  PinDialogChoices::Save(choices);
}

void CSetPINUI::OnFieldChanged(size_t field) {
  if (field == kNew) UpdateMeter();
  UpdateOkButton();
}

void CSetPINUI::OnOk() {
  if (!IsWindowEnabled(Item(IDOK))) return;
  if (FieldText(kNew) != FieldText(kConfirmation)) {
    ShowMessage(20009, L"The new PINs are not identical. Please check.", IDD_CHANGE_PIN,
                L"Change User PIN", MB_OK | MB_ICONINFORMATION);
    return;
  }
  SaveFields();
  EndWith(IDOK);
}

void CSetPINUI::UpdateOkButton() {
  const size_t minimum = IdentityStrings::kUserPinLength.min;
  const bool long_enough = FieldText(kOld).size() >= minimum && FieldText(kNew).size() >= minimum &&
                           FieldText(kConfirmation).size() >= minimum;
  EnableItem(IDOK, long_enough && FieldText(kNew) == FieldText(kConfirmation));
}

// One lamp lit for the new PIN's strength; none while it is empty or the box is off.
void CSetPINUI::UpdateMeter() {
  const SecureWString pin = FieldText(kNew);
  const bool shown = IsChecked(IDC_CHECK_STRENGTH) && !pin.empty();
  const int lit = static_cast<int>(ClassifyPinStrength(pin)) + 1;
  for (int i = 0; i < static_cast<int>(std::size(kLamps)); ++i) {
    ShowItem(kLamps[i].id, shown && i == lit);
  }
}

void CSetPINUI::DrawOther(const DRAWITEMSTRUCT& item) {
  for (const CIntensity& lamp : meter_) {
    if (lamp.Window() == item.hwndItem) lamp.Draw(item);
  }
}

}  // namespace zorv::tokmod
