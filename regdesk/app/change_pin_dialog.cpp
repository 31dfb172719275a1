/*
 * Runs the dialog in which the holder replaces a token's user PIN. Opening it binds the controls,
 * then fills in the texts and caps the field lengths with the limits taken from the token info.
 * Each edit of a field re-evaluates the OK button and the mismatch line, and OK then checks the
 * characters, calls ChangeUserPin and turns its result into a message. Success, a removed token
 * and a blocked PIN end the dialog; other results leave it open for another try.
 */
#include "regdesk/app/change_pin_dialog.h"

#include "base/text.h"
#include "regdesk/app/message_box.h"
#include "regdesk/monitor/user_pin.h"
#include "regdesk/res/resource.h"
#include "tokdesk/common/language_table.h"
#include "tokdesk/common/token_library.h"
#include "winkit/resource.h"

#include <commctrl.h>

namespace zorv::regdesk {
namespace {

using desk::FormatLangText;
using desk::GetLangText;

constexpr COLORREF kStatusColour = RGB(255, 0, 0);

std::wstring BlockedText() {
  return GetLangText(5004,
                     L"This token has been blocked! Contact your administrator to unblock it.");
}

// Gives one byte per character, because OnOK lets CheckCharacters refuse anything but printable
// ASCII first. The length counted in the field is therefore also the byte length of the PIN.
SecureString Utf8Pin(const CPasswordEdit& field) {
  return WideToNarrow<SecureString>(field.SecretText(), CP_UTF8);
}

}  // namespace

void CPasswordEdit::FocusAndSelect() {
  Focus();
  // Selects the whole text, so that the next key typed replaces it.
  Send(EM_SETSEL, 0, -1);
  Send(EM_SCROLLCARET);
}

// A paste is dropped silently, while a copy is answered with a balloon and copies nothing.
LRESULT CPasswordEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PASTE) return 0;
  if (message != WM_COPY) return CSecretEdit::WindowProc(message, wParam, lParam);
  const std::wstring title = GetLangText(5009, L"Not Allowed to copy");
  const std::wstring text = GetLangText(5010, L"You cannot copy text from a password field");
  // The tip only points into the two strings, so they must live until the message has been
  // handled.
  const EDITBALLOONTIP tip{sizeof tip, title.c_str(), text.c_str(), TTI_ERROR};
  Send(EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip));
  return 0;
}

CChangePinDlg::CChangePinDlg(TokenId token, const CK_TOKEN_INFO& info)
    : Dialog(IDD_CHANGE_PIN),
      m_token(std::move(token)),
      m_tokenName(desk::FieldText(info.label)),
      m_minLength(info.ulMinPinLen),
      m_maxLength(info.ulMaxPinLen) {
  // Windows must know the class before it can create a dialog whose template uses it.
  winkit::RegisterDialogClass(TEXT(CHANGE_PIN_CLASS));
}

bool CChangePinDlg::OnInitDialog() {
  Bind(m_oldPin, IDC_OLD_PIN);
  Bind(m_newPin, IDC_NEW_PIN);
  Bind(m_confirmPin, IDC_CONFIRM_PIN);
  Bind(m_status, IDC_PIN_STATUS);
  Bind(m_ok, IDC_CHANGE_OK);
  SetTexts();
  m_status.SetTextColour(kStatusColour);
  // This is the only place that enforces the upper limit; OnPinEdited tests the minimum alone.
  for (Window* field : {&m_oldPin, &m_newPin, &m_confirmPin})
    field->Send(EM_LIMITTEXT, m_maxLength);
  Send(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(winkit::ResourceIcon(IDI_PROGRAM)));
  return true;
}

void CChangePinDlg::SetTexts() {
  // The order matters: with limits 6 and 16 the label reads "(6 to 16)".
  const FormatArguments range = {m_minLength, m_maxLength};
  const std::pair<int, std::wstring> texts[] = {
      {IDC_OLD_PIN_LABEL, FormatLangText(1046, L"Old User PIN (%d to %d)", range)},
      {IDC_NEW_PIN_LABEL, FormatLangText(1047, L"New User PIN (%d to %d)", range)},
      {IDC_CONFIRM_PIN_LABEL, FormatLangText(1048, L"Confirm New User PIN (%d to %d)", range)},
      {IDC_TOKEN_NAME_LABEL, GetLangText(1049, L"Token Name")},
      {IDC_TOKEN_NAME, m_tokenName},
      {IDC_CHANGE_OK, GetLangText(1, L"OK")},
      {IDC_CHANGE_CANCEL, GetLangText(2, L"Cancel")},
  };
  for (const auto& [id, text] : texts) SetDlgItemTextW(Handle(), id, text.c_str());
  // Tell reads this caption back as the title of its message boxes.
  SetText(GetLangText(137, L"Change User PIN"));
}

LRESULT CChangePinDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The caption's close button does nothing; Cancel and Escape end the dialog.
  return message == WM_CLOSE ? 0 : Dialog::WindowProc(message, wParam, lParam);
}

bool CChangePinDlg::OnCommand(int id, int code) {
  if (code == EN_CHANGE) OnPinEdited(id);
  if (id == IDC_CHANGE_OK) id = IDOK;
  if (id == IDC_CHANGE_CANCEL) id = IDCANCEL;
  return Dialog::OnCommand(id, code);
}

// With a minimum of 4, "1234" against "123" shows no complaint yet but keeps OK disabled; "1234"
// against "1235" shows the mismatch. An edit of the old PIN during a mismatch leaves the line as
// it is.
void CChangePinDlg::OnPinEdited(int id) {
  const bool comparable = std::min(m_newPin.TextLength(), m_confirmPin.TextLength()) >= m_minLength;
  const bool equal = m_newPin.SecretText() == m_confirmPin.SecretText();
  m_ok.SetEnabled(comparable && equal && m_oldPin.TextLength() >= m_minLength);
  if (!comparable || equal) {
    m_status.SetText({});
  } else if (id == IDC_NEW_PIN) {
    m_status.SetText(GetLangText(5011, L"New user PIN && confirm user PIN not match."));
  } else if (id == IDC_CONFIRM_PIN) {
    m_status.SetText(GetLangText(5011, L"New user PIN && confirm user PIN not match"));
  }
}

void CChangePinDlg::OnOK() {
  // IDOK can arrive without a click on the button, so its state is tested here too.
  if (!m_ok.IsEnabled() || !CheckCharacters()) return;
  switch (ChangeUserPin(m_token, Utf8Pin(m_oldPin), Utf8Pin(m_newPin))) {
    case CKR_OK:
      Tell(GetLangText(5006, L"Change User PIN Successfully"), MB_ICONINFORMATION);
      return EndDialog(IDOK);
    case CKR_DEVICE_REMOVED:
      return TellAndCancel(GetLangText(5001, L"The token has been removed"));
    case CKR_PIN_LOCKED:
      return TellAndCancel(BlockedText());
    case CKR_PIN_INCORRECT:
      return ReportWrongPin();
    default:
      // No word of a wrong PIN when the holder may have typed the right one.
      return Tell(GetLangText(5012, L"The user PIN could not be changed."));
  }
}

bool CChangePinDlg::CheckCharacters() {
  for (CPasswordEdit* field : {&m_oldPin, &m_newPin, &m_confirmPin}) {
    if (std::ranges::all_of(field->SecretText(), IsPrintableAscii)) continue;
    Tell(GetLangText(33081, L"Only alphanumeric characters and symbols are allowed."));
    field->FocusAndSelect();
    return false;
  }
  return true;
}

void CChangePinDlg::ReportWrongPin() {
  // If the token info cannot be read, the flags are 0 and the plain message at the end is shown.
  const CK_FLAGS flags = GetTokenInfo(m_token.slot).value_or(CK_TOKEN_INFO{}).flags;
  // The attempt just made may have used up the last try, so a wrong PIN can also mean a blocked
  // one.
  if (flags & CKF_USER_PIN_LOCKED) return TellAndCancel(BlockedText());
  // Tested before the low count, since a token may set both flags and the last-try warning matters
  // more.
  if (flags & CKF_USER_PIN_FINAL_TRY) {
    Tell(GetLangText(5003,
                     L"Incorrect PIN, please try again. \n\nWarning: This is the LAST PIN attempt! "
                     L"If the PIN is still wrong, the token will be blocked!"));
  } else if (flags & CKF_USER_PIN_COUNT_LOW) {
    Tell(FormatLangText(5008, L"Incorrect PIN! Please try again.\nYou left %d chances.",
                        {GetPinRetriesLeft(m_token.slot)}));
  } else {
    return Tell(GetLangText(5010, L"Incorrect PIN! Please try again."));
  }
  m_oldPin.FocusAndSelect();
}

void CChangePinDlg::Tell(const std::wstring& text, UINT icon) {
  ShowMessageBox(text, Text(), icon);
}

void CChangePinDlg::TellAndCancel(const std::wstring& text) {
  Tell(text);
  EndDialog(IDCANCEL);
}

}  // namespace zorv::regdesk
