#include "tokdesk/pages/change_pin_page.h"

#include <algorithm>

#include "base/text.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/pages/pin_messages.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using desk::FormatLangText;
using desk::GetLangText;

constexpr PinTexts kChangePinTexts = {
    {5023, L"Your User PIN has been blocked! Please contact your Register Authority (RA)."},
    {5034,
     L"Invalid User PIN! Please check your input and try again.\r\nWARNING: This is your last "
     L"chance! Token will be blocked if invalid User PIN enter!"},
    {5035, L"Invalid User PIN!%d attempts remaining."}};

bool AllPrintableAscii(const SecureWString& text) {
  return std::ranges::all_of(text, IsPrintableAscii);
}

}  // namespace

CChangePinPage::CChangePinPage() : CPage(IDD_CHANGE_PIN) {}

bool CChangePinPage::OnInitDialog() {
  CPage::OnInitDialog();
  Bind(m_newPin, IDC_NEW_PIN);
  Bind(m_confirmPin, IDC_CONFIRM_PIN);
  Bind(m_currentPin, IDC_CURRENT_PIN);
  Bind(m_title, IDC_PAGE_TITLE);
  Bind(m_newCaption, IDC_NEW_PIN_CAPTION);
  Bind(m_currentCaption, IDC_CURRENT_PIN_CAPTION);
  Bind(m_confirmCaption, IDC_CONFIRM_PIN_CAPTION);
  BindButton(m_change, IDC_CHANGE, {9153, L"Change"});
  Bind(m_hint, IDC_PIN_HINT);
  m_title.SetStyle(kTitleStyle);
  for (desk::CLabel* caption : {&m_confirmCaption, &m_currentCaption, &m_newCaption})
    caption->SetStyle(kCaptionStyle);
  m_hint.SetStyle({kBoldFont, kRed});
  m_hint.SetTextFormat(DT_NOPREFIX);
  m_title.SetText(GetLangText(9154, L"Change User PIN"));
  m_confirmCaption.SetText(GetLangText(9155, L"Confirm New PIN"));
  m_currentCaption.SetText(GetLangText(9156, L"Current User PIN"));
  Send(WM_PAGE_POSTINIT);
  return true;
}

LRESULT CChangePinPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAGE_POSTINIT) return CPage::WindowProc(message, wParam, lParam);
  LimitPins();
  return 0;
}

void CChangePinPage::LimitPins() {
  ShowLimits();
  if (!ReadPinLimits(m_limits)) return;
  for (desk::CSecretEdit* edit : {&m_currentPin, &m_newPin, &m_confirmPin})
    edit->Send(EM_LIMITTEXT, m_limits.max);
  ShowLimits();
}

void CChangePinPage::ShowLimits() {
  const auto limits = [&](int id, std::wstring_view english) {
    return FormatLangText(id, english,
                          {static_cast<int64_t>(m_limits.min), static_cast<int64_t>(m_limits.max)});
  };
  m_newCaption.SetText(limits(1523, L"New User Pin (%d to %d characters)"));
  m_confirmCaption.SetText(limits(1524, L"Confirm User Pin (%d to %d characters)"));
  m_currentCaption.SetText(limits(1533, L"Current User Pin (%d to %d characters)"));
}

bool CChangePinPage::IsLongEnough(const desk::CSecretEdit& edit) const {
  return static_cast<size_t>(edit.TextLength()) >= m_limits.min;
}

bool CChangePinPage::OnCommand(int id, int code) {
  if (code == EN_CHANGE) OnPinEdited(id);
  if (id == IDC_CHANGE && code == BN_CLICKED) OnChange();
  return CPage::OnCommand(id, code);
}

void CChangePinPage::OnPinEdited(int id) {
  const bool longEnough = IsLongEnough(m_currentPin) && IsLongEnough(m_newPin);
  if (id == IDC_CURRENT_PIN) return m_change.SetEnabled(longEnough && NewPinsMatch());
  if (id != IDC_NEW_PIN && id != IDC_CONFIRM_PIN) return;
  const bool mismatch = longEnough && IsLongEnough(m_confirmPin) && !NewPinsMatch();
  m_change.SetEnabled(longEnough && IsLongEnough(m_confirmPin) && NewPinsMatch());
  if (!mismatch) return m_hint.SetText(L"");
  m_hint.SetText(id == IDC_NEW_PIN
                     ? GetLangText(1525, L"New user PIN && confirm user PIN not match.")
                     : GetLangText(1525, L"New user PIN & confirm user PIN not match"));
}

void CChangePinPage::OnChange() {
  ReportActivity();
  const SecureWString current = m_currentPin.SecretText(), fresh = m_newPin.SecretText();
  if (!AllPrintableAscii(current) || !AllPrintableAscii(fresh)) {
    ShowError({9120, L"Only alphanumeric characters and symbols are allowed."});
    return (AllPrintableAscii(current) ? m_newPin : m_currentPin).Focus();
  }
  if (!NewPinsMatch()) {
    ShowWarning({5036,
                 L"New and Confirm New User PIN do not Match. Please check your input and "
                 L"try again!"});
    return WipeAll();
  }
  CSlotToken* token = TokenWithSession();
  if (!token) return;
  const PinAttempt attempt =
      token->ChangePin(CKU_USER, WideToNarrow<SecureString>(current, CP_UTF8),
                       WideToNarrow<SecureString>(fresh, CP_UTF8));
  // A refused old PIN leaves the session open; nobody stays logged in either way.
  token->Logout();
  std::ignore = token->CloseSession();  // The next page opens one of its own.
  if (attempt.result == CKR_OK) {
    ShowNotice({1522, L"User PIN has been saved!"});
    return WipeAll();
  }
  const int triesLeft = attempt.oldPinRefused ? attempt.triesLeft : -1;
  ShowMessageBox(PinFailureText(attempt.result, triesLeft, kChangePinTexts), MB_ICONWARNING);
  m_currentPin.Wipe();
  m_currentPin.Focus();
}

void CChangePinPage::WipeAll() {
  for (desk::CSecretEdit* edit : {&m_currentPin, &m_newPin, &m_confirmPin}) edit->Wipe();
}

}  // namespace zorv::tokdesk
