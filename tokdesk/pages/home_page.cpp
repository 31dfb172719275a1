#include "tokdesk/pages/home_page.h"

#include "tokdesk/checks/middleware_checker.h"
#include "tokdesk/controls/progress_window.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using desk::GetLangText;
using desk::LangText;

constexpr UINT WM_RUN_HEALTH_CHECK = 6729;
constexpr COLORREF kSerious = kRed;

enum class Result { kIntegrity, kPkcs11AndCsp, kCertificates, kTokenState, kVersion };

// A problem line: when the result holds the flag (or, if `exact`, is it), its texts, joined.
struct Problem {
  Result result;
  CheckFlags flag;
  bool exact;
  LangText text, more;
  COLORREF colour;
  void (*fix)();
};

CheckFlags Of(const CheckResults& results, Result result) {
  switch (result) {
    case Result::kIntegrity:
      return results.integrity;
    case Result::kPkcs11AndCsp:
      return results.pkcs11AndCsp;
    case Result::kCertificates:
      return results.certificates;
    case Result::kTokenState:
      // Without a token its containers were not looked at.
      return results.certificates & CHK_NO_TOKEN ? 0 : results.tokenState;
    case Result::kVersion:
      return results.version;
  }
  return 0;
}

bool Holds(const CheckResults& results, const Problem& problem) {
  const CheckFlags value = Of(results, problem.result);
  return problem.exact ? value == problem.flag : (value & problem.flag) != 0;
}

}  // namespace

CHomePage::CHomePage() : CPage(IDD_HOME) {}

bool CHomePage::OnInitDialog() {
  CPage::OnInitDialog();
  Bind(m_problems, IDC_PROBLEM_LIST);
  Bind(m_title, IDC_PAGE_TITLE);
  m_title.SetStyle(kTitleStyle);
  m_problems.SetFont({89, FW_NORMAL});
  m_title.SetText(GetLangText(9181, L"Notification"));
  Post(WM_RUN_HEALTH_CHECK);
  return true;
}

LRESULT CHomePage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_RUN_HEALTH_CHECK) return CPage::WindowProc(message, wParam, lParam);
  RunChecks();
  BuildProblemList();
  if (m_problems.GetCount() == 0)
    m_problems.AddItem(GetLangText(9118, L"No problems detected."), nullptr, kBlack);
  return 0;
}

void CHomePage::RunChecks() {
  ShowProgress(true);
  SetProgressText(GetLangText(6001, L"Check for problem..."));
  const CMiddlewareChecker checker;
  std::wstring missingFiles;
  m_results.integrity = checker.CheckIntegrity(missingFiles);
  m_results.pkcs11AndCsp = checker.CheckPkcs11AndCsp();
  m_results.certificates = checker.CheckCertificates();
  m_results.tokenState = m_results.pkcs11AndCsp & CHK_NO_TOKEN ? 0 : checker.CheckTokenState();
  uint32_t published = 0;
  m_results.version = checker.CheckVersion(published);
  ShowProgress(false);
  PostToMainWindow(WM_SET_HEALTH_LEVEL, IndicatorImage(HomeHealthLevel(m_results)));
  m_title.Invalidate();
}

void CHomePage::BuildProblemList() {
  static constexpr LangText kPkcs11Problem = {
      30014, L"Some problem with PKCS11 component. Please re-install middleware and try again."};
  static constexpr Problem kProblems[] = {
      {Result::kIntegrity,
       CHK_REGISTRY_CORRUPT,
       false,
       {30001, L"The registry information of middleware is corrupted."},
       {30002, L"Please re-install middleware and try again."},
       kSerious,
       FixRunUpdater},
      {Result::kIntegrity,
       CHK_FILES_MISSING,
       false,
       {30003,
        L"The middleware file(s) is missing. Please re-install the middleware to make sure "
        L"the ZORV token is working properly."},
       {},
       kSerious,
       FixRunUpdater},
      {Result::kPkcs11AndCsp,
       CHK_NO_TOKEN,
       false,
       {30004, L"No token detected. Please plug in token."},
       {},
       kBlack,
       nullptr},
      {Result::kPkcs11AndCsp,
       CHK_USER_PIN_LOCKED,
       false,
       {30005, L"The token is blocked due to exceeded maximum user PIN try times."},
       {},
       kBlack,
       nullptr},
      {Result::kPkcs11AndCsp,
       CHK_SO_PIN_LOCKED,
       false,
       {30006, L"The token is blocked due to exceeded maximum SO PIN try times."},
       {30007, L"Please contact token administrator to unblock the token."},
       kSerious,
       nullptr},
      {Result::kPkcs11AndCsp,
       CHK_USER_PIN_TO_CHANGE,
       false,
       {30008, L"The token user pin has not been changed after initialized."},
       {30009, L"Please change the token user pin immediately."},
       kBlack,
       FixChangePin},
      {Result::kPkcs11AndCsp,
       CHK_REGDESK_NOT_RUNNING,
       false,
       {30010, L"The regdesk component is not running."},
       {30011, L" Please start the component to make sure token working properly."},
       kSerious,
       FixStartRegdesk},
      {Result::kPkcs11AndCsp,
       CHK_CSP_CORRUPT,
       false,
       {30012, L"The CSP component is corrupted."},
       {30013, L"Please reinstall token middleware to solve the problem."},
       kSerious,
       FixRunUpdater},
      {Result::kCertificates, CHK_TOKEN_ERROR, false, kPkcs11Problem, {}, kSerious, FixRunUpdater},
      {Result::kCertificates,
       CHK_NO_CERTIFICATE,
       false,
       {30015,
        L"No certificate in token. Please contact your Register Authority (RA) and enroll "
        L"certificate."},
       {},
       kBlack,
       nullptr},
      {Result::kCertificates,
       CHK_CERT_EXPIRED,
       false,
       {30016,
        L"One or more of certificate(s) in the token has been expired. It is recommended "
        L"that you should delete expired certificate and enroll a new certificate."},
       {},
       kBlack,
       nullptr},
      {Result::kCertificates,
       CHK_CERT_NOT_YET_VALID,
       false,
       {30017, L"One or more of certificate(s) in the token is not yet valid."},
       {},
       kBlack,
       nullptr},
      {Result::kCertificates,
       CHK_CERT_EXPIRING,
       false,
       {30018, L"One or more certificate(s) in the token is/are going to expire soon."},
       {},
       kBlack,
       nullptr},
      {Result::kTokenState,
       CHK_UNKNOWN_OBJECTS,
       false,
       {30019, L"Unknown object(s) is inside the token."},
       {30020, L"Delete the unknown object(s) to make sure the token is working properly."},
       kBlack,
       nullptr},
      {Result::kTokenState,
       CHK_CONTAINER_NO_PUBLIC_KEY,
       false,
       {30021, L"Public Key(s) of container is missing."},
       {30022, L"Delete the container to make sure the token is working properly."},
       kBlack,
       nullptr},
      {Result::kTokenState,
       CHK_CONTAINER_NO_CERTIFICATE,
       false,
       {30023, L"Certificate(s) of container is missing."},
       {30024,
        L"Import or load the certificate into token to make sure the token working "
        L"properly."},
       kBlack,
       nullptr},
      {Result::kTokenState,
       CHK_TOKEN_ERROR,
       true,
       {30025, L"Some problem with PKCS11 component. Please re-install middleware and try again."},
       {},
       kSerious,
       FixRunUpdater},
      {Result::kVersion,
       CHK_UPDATE_AVAILABLE,
       true,
       {30026, L"The ZORV middleware in this computer is outdated."},
       {30027, L" It is recommended that you update your middleware."},
       kBlack,
       FixRunUpdater},
  };
  for (const Problem& problem : kProblems) {
    if (!Holds(m_results, problem)) continue;
    std::wstring text = GetLangText(problem.text);
    if (problem.more.id) text += GetLangText(problem.more);
    m_problems.AddItem(text, problem.fix, problem.colour);
  }
}

void CHomePage::FixRunUpdater() { CMiddlewareChecker().RunUpdater(); }

void CHomePage::FixChangePin() { PostToMainWindow(WM_SHOW_PAGE, PAGE_CHANGE_PIN); }

void CHomePage::FixStartRegdesk() {
  if (CMiddlewareChecker().StartRegdesk() != 0)
    return ShowWarning({5198, L"Failed to start regdesk component. Please reinstall middleware."});
  ShowNotice({5199, L"Regdesk component has been started successfully."});
  PostToMainWindow(WM_SHOW_PAGE, PAGE_HOME);
}

}  // namespace zorv::tokdesk
