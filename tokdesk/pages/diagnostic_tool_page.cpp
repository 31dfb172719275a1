#include "tokdesk/pages/diagnostic_tool_page.h"

#include "base/text.h"
#include "tokdesk/checks/middleware_checker.h"
#include "tokdesk/common/files.h"
#include "tokdesk/controls/progress_window.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/pages/certificate_file.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using desk::GetLangText;
using desk::LangText;
using namespace std::string_view_literals;

constexpr DWORD kPauseBetweenItemsMs = 300;
constexpr winkit::TextStyle kHeadStyle = {{85, 600}, kCaptionBlue};

struct ItemControls {
  int name, result, detail, fix;
  LangText text;
};

constexpr ItemControls kItems[] = {
    {IDC_INTEGRITY_LABEL,
     IDC_INTEGRITY_RESULT,
     IDC_INTEGRITY_DETAIL,
     IDC_INTEGRITY_FIX,
     {9165, L"Middleware Integrity"}},
    {IDC_PKCS11_LABEL,
     IDC_PKCS11_RESULT,
     IDC_PKCS11_DETAIL,
     IDC_PKCS11_FIX,
     {9166, L"PKCS#11 & MSCAPI Library"}},
    {IDC_CERTIFICATE_LABEL,
     IDC_CERTIFICATE_RESULT,
     IDC_CERTIFICATE_DETAIL,
     IDC_CERTIFICATE_FIX,
     {9167, L"Certificate"}},
    {IDC_VERSION_LABEL,
     IDC_VERSION_RESULT,
     IDC_VERSION_DETAIL,
     IDC_VERSION_FIX,
     {9168, L"Middleware Version"}},
};

std::wstring FormatUtc(const wchar_t* format, bool dayFirst) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  wchar_t text[32];
  if (dayFirst) {
    swprintf(text, std::size(text), format, now.wDay, now.wMonth, now.wYear, now.wHour, now.wMinute,
             now.wSecond);
  } else {
    swprintf(text, std::size(text), format, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
  }
  return text;
}

// The PKCS#11 item has a fix for a PIN that must be changed, or for a component that is missing
// while the token itself cannot be looked at.
bool Pkcs11Fixable(CheckFlags value) {
  const bool tokenUnusable = value & (CHK_USER_PIN_LOCKED | CHK_SO_PIN_LOCKED | CHK_NO_TOKEN);
  return tokenUnusable ? (value & (CHK_REGDESK_NOT_RUNNING | CHK_CSP_CORRUPT)) != 0
                       : (value & CHK_USER_PIN_TO_CHANGE) != 0;
}

std::wstring WithCrLf(std::wstring_view text) {
  std::wstring result;
  for (const wchar_t c : text) result += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
  return result;
}

}  // namespace

CDiagnosticToolPage::CDiagnosticToolPage() : CPage(IDD_TOOLS) {}

bool CDiagnosticToolPage::OnInitDialog() {
  CPage::OnInitDialog();
  Bind(m_title, IDC_PAGE_TITLE);
  m_title.SetStyle(kTitleStyle);
  m_title.SetText(GetLangText(9157, L"Diagnostic Tool"));
  const struct {
    int id;
    LangText text;
    UINT format;
  } heads[] = {{IDC_ITEM_HEAD, {9158, L"Diagnose Item"}, 0},
               {IDC_RESULT_HEAD, {9161, L"result"}, DT_CENTER | DT_VCENTER},
               {IDC_DETAIL_HEAD, {9159, L"Error Detail"}, 0},
               {IDC_FIX_HEAD, {9160, L"Fix"}, DT_CENTER}};
  for (size_t i = 0; i < m_heads.size(); ++i) {
    Bind(m_heads[i], heads[i].id);
    m_heads[i].SetStyle(kHeadStyle);
    m_heads[i].SetTextFormat(heads[i].format);
    m_heads[i].SetText(GetLangText(heads[i].text));
  }
  for (size_t i = 0; i < m_rows.size(); ++i) {
    Row& row = m_rows[i];
    Bind(row.name, kItems[i].name);
    row.name.SetTextFormat(DT_NOPREFIX);
    row.name.SetText(GetLangText(kItems[i].text));
    Bind(row.result, kItems[i].result);
    row.result.SetStyle({kBoldFont, kBlack});
    row.result.SetTextFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    BindButton(row.detail, kItems[i].detail, {9162, L"Detail"});
    BindButton(row.fix, kItems[i].fix, {9160, L"Fix"});
  }
  BindButton(m_diagnose, IDC_DIAGNOSE_BUTTON, {9163, L"Diagnose"});
  BindButton(m_saveReport, IDC_SAVE_REPORT_BUTTON, {9164, L"Save Report"});
  Reset();
  return true;
}

void CDiagnosticToolPage::Reset() {
  for (Row& row : m_rows) {
    row.result.SetText(L"");
    row.detail.Enable(false);
    row.fix.Enable(false);
  }
  m_saveReport.SetEnabled(false);
}

bool CDiagnosticToolPage::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return CPage::OnCommand(id, code);
  ReportActivity();
  if (id == IDC_DIAGNOSE_BUTTON) OnDiagnose();
  if (id == IDC_SAVE_REPORT_BUTTON) OnSaveReport();
  for (size_t i = 0; i < std::size(kItems); ++i) {
    if (id == kItems[i].detail) OnDetail(static_cast<DiagnosticItem>(i));
    if (id == kItems[i].fix) OnFix(static_cast<DiagnosticItem>(i));
  }
  return true;
}

void CDiagnosticToolPage::SetResult(DiagnosticItem item, bool ok, bool fixable) {
  Row& row = m_rows[static_cast<size_t>(item)];
  // The token's two items say OK in the user's language; the middleware's two always in English.
  const bool tokenItem =
      item == DiagnosticItem::kPkcs11AndCsp || item == DiagnosticItem::kCertificates;
  const std::wstring okText = tokenItem ? GetLangText(1422, L"OK") : L"OK";
  row.result.SetText(ok ? okText : GetLangText(9129, L"FAILED"));
  row.detail.Enable(!ok);
  row.fix.Enable(!ok && fixable);
}

void CDiagnosticToolPage::OnDiagnose() {
  Reset();
  m_run = {.time = FormatUtc(L"%02d-%02d-%04d %02d:%02d:%02d", true)};
  CheckResults& results = m_run.results;
  const CMiddlewareChecker checker;
  ShowProgress(true);

  SetProgressText(GetLangText(6002, L"Check middleware integrity..."));
  results.integrity = checker.CheckIntegrity(m_run.missingFiles);
  SetResult(DiagnosticItem::kIntegrity, results.integrity == 0, true);
  Sleep(kPauseBetweenItemsMs);

  SetProgressText(GetLangText(6003, L"Check PKCS11 and CSP components..."));
  results.pkcs11AndCsp = checker.CheckPkcs11AndCsp();
  SetResult(DiagnosticItem::kPkcs11AndCsp, results.pkcs11AndCsp == 0,
            Pkcs11Fixable(results.pkcs11AndCsp));
  Sleep(kPauseBetweenItemsMs);

  SetProgressText(GetLangText(6004, L"Check Certificate(s)..."));
  if (results.pkcs11AndCsp & CHK_NO_TOKEN) {
    results.certificates = results.tokenState = CHK_NO_TOKEN;
  } else {
    results.certificates = checker.CheckCertificates();
    results.tokenState = checker.CheckTokenState();
  }
  SetResult(DiagnosticItem::kCertificates, results.certificates == 0 && results.tokenState == 0,
            results.tokenState == CHK_TOKEN_ERROR);

  SetProgressText(GetLangText(6005, L"Checking middleware version..."));
  uint32_t published = 0;
  results.version = checker.CheckVersion(published);
  SetResult(DiagnosticItem::kVersion, results.version == 0,
            (results.version & CHK_UPDATE_AVAILABLE) != 0);

  ShowProgress(false);
  m_saveReport.SetEnabled(true);
  PostToMainWindow(WM_SET_HEALTH_LEVEL, IndicatorImage(ToolsHealthLevel(results)));
}

void CDiagnosticToolPage::OnDetail(DiagnosticItem item) {
  ShowMessageBox(BuildDetailText(m_run, item, false), kNoticeStyle);
}

void CDiagnosticToolPage::OnFix(DiagnosticItem item) {
  switch (item) {
    case DiagnosticItem::kPkcs11AndCsp:
      return OnFixPkcs11AndCsp();
    case DiagnosticItem::kCertificates:
      if (m_run.results.certificates != CHK_TOKEN_ERROR) return;
      [[fallthrough]];
    case DiagnosticItem::kIntegrity:
    case DiagnosticItem::kVersion:
      return CMiddlewareChecker().RunUpdater();
  }
}

// The checks are not run again.
void CDiagnosticToolPage::OnFixPkcs11AndCsp() {
  const CheckFlags value = m_run.results.pkcs11AndCsp;
  if (value & (CHK_TOKEN_ERROR | CHK_CSP_CORRUPT)) return CMiddlewareChecker().RunUpdater();
  if (value & CHK_USER_PIN_TO_CHANGE) return PostToMainWindow(WM_SHOW_PAGE, PAGE_CHANGE_PIN);
  if (!(value & CHK_REGDESK_NOT_RUNNING)) return;
  if (CMiddlewareChecker().StartRegdesk() != 0)
    return ShowWarning({5198, L"Failed to start regdesk component. Please reinstall middleware."});
  ShowNotice({5199, L"Regdesk component has been started successfully."});
}

void CDiagnosticToolPage::OnSaveReport() {
  const std::wstring path = AskSavePath(MainWindow(), FormatUtc(L"%04d%02d%02d%02d%02d%02d", false),
                                        {L"Text Files (*.txt)\0*.txt\0"sv, L"txt"});
  if (path.empty()) return;
  const std::string report = WideToNarrow(WithCrLf(BuildReport(m_run)), CP_ACP);
  switch (desk::WriteWholeFile(path, AsBytes(report))) {
    case desk::WriteResult::kWritten:
      return ShowNotice({9113, L"Save diagnostic report success."});
    case desk::WriteResult::kNotCreated:
      return ShowWarning({5120, L"Failed to save diagnostic report."});
    case desk::WriteResult::kNotWritten:
      return ShowWarning({5118, L"Failed write file."});
  }
}

}  // namespace zorv::tokdesk
