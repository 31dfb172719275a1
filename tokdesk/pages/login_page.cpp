/*
 * Drives the PIN dialog from its set-up to the page change after a login. The set-up posts a
 * message to the page itself, whose handler reads the token's PIN limits; until then the default
 * limits hold. The OK button and Enter both lead to DoLogin, which either posts the next page to
 * the main window or reports the failure and leaves the dialog ready for another try.
 */
#include "tokdesk/pages/login_page.h"

#include "base/text.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/pages/pin_messages.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using desk::GetLangText;

constexpr PinTexts kLoginPinTexts = {
    {5023, L"Your User PIN has been blocked! Please contact Register Authority (RA)."},
    {5034,
     L"Invalid User PIN! Please check your input and try again. WARNING: This is your last "
     L"chance! Token will be blocked if invalid User PIN enter!"},
    {5035, L"Invalid User PIN!Please check your input and try again."}};

}  // namespace

CLoginPage::CLoginPage(int followUp, LPARAM parameter)
    : CPage(IDD_LOGIN), m_followUp(followUp), m_parameter(parameter) {}

bool CLoginPage::OnInitDialog() {
  CPage::OnInitDialog();
  Bind(m_pin, IDC_PIN);
  Bind(m_title, IDC_PAGE_TITLE);
  Bind(m_caption, IDC_PIN_CAPTION);
  BindButton(m_ok, IDC_LOGIN_OK, {1422, L"OK"});
  BindButton(m_cancel, IDC_LOGIN_CANCEL, {1421, L"Cancel"});
  m_title.SetStyle(kTitleStyle);
  m_caption.SetStyle(kCaptionStyle);
  m_caption.SetText(GetLangText(9145, L"Token User PIN"));
  m_title.SetText(GetLangText(9146, L"Login"));
  Post(WM_PAGE_POSTINIT);
  m_pin.Focus();
  return false;
}

LRESULT CLoginPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAGE_POSTINIT) return CPage::WindowProc(message, wParam, lParam);
  LimitPin();
  return 0;
}

void CLoginPage::LimitPin() {
  // A failed read leaves m_limits at its defaults, 8 to 12, and puts no limit on the edit control.
  if (ReadPinLimits(m_limits)) m_pin.Send(EM_LIMITTEXT, m_limits.max);
}

bool CLoginPage::OnCommand(int id, int code) {
  // With a minimum of 8, seven characters keep the button disabled and the eighth enables it.
  if (id == IDC_PIN && code == EN_CHANGE) m_ok.SetEnabled(PinIsLongEnough());
  if (id == IDC_LOGIN_OK && code == BN_CLICKED) DoLogin();
  if (id == IDC_LOGIN_CANCEL && code == BN_CLICKED) PostToMainWindow(WM_SHOW_PAGE, PAGE_HOME);
  return CPage::OnCommand(id, code);
}

void CLoginPage::OnEnter() {
  // Enter does not pass through the OK button, so the length test is repeated here.
  if (PinIsLongEnough()) DoLogin();
}

void CLoginPage::DoLogin() {
  const SecureString pin = WideToNarrow<SecureString>(m_pin.SecretText(), CP_UTF8);
  CSlotToken* token = TokenWithSession({5115, L"Token not connect."});
  if (!token) return;
  const CK_RV result = token->IsLoggedIn() ? CKR_OK : token->Login(CKU_USER, pin);
  if (result != CKR_OK) {
    E_PIN_INFO info = {};
    // The count is read after the refusal, so it already reflects this try. With -1,
    // PinFailureText falls back to the error code.
    const int triesLeft = token->GetPinRetryInfo(info) == CKR_OK ? info.userRemainingRetries : -1;
    ShowMessageBox(PinFailureText(result, triesLeft, kLoginPinTexts), MB_ICONWARNING);
    m_pin.Wipe();
    m_pin.Focus();
    return;
  }
  const bool toCertificates = m_followUp == FOLLOW_UP_CERTIFICATES;
  // The parameter belongs to the certificate list alone, so Home gets 0.
  PostToMainWindow(WM_SHOW_PAGE, toCertificates ? PAGE_CERTIFICATES : PAGE_HOME,
                   toCertificates ? m_parameter : 0);
}

}  // namespace zorv::tokdesk
