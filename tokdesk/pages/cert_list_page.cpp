#include "tokdesk/pages/cert_list_page.h"

#include <cryptuiapi.h>

#include "base/system_library.h"
#include "base/text.h"
#include "base/text_format.h"
#include "tokdesk/common/certificate.h"
#include "tokdesk/common/files.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/pages/certificate_file.h"
#include "tokdesk/pages/container_prompt.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using desk::GetLangText;

constexpr CK_RV kNoCertificate = 0x1000;
constexpr CK_RV kBadCertificate = 0xB1200006;
constexpr CK_RV kExportCancelled = 0xB1200007;
constexpr CK_RV kFileNotCreated = 0xB1200008;

std::wstring ExpiryDate(PCCERT_CONTEXT certificate) {
  FILETIME local;
  SYSTEMTIME time;
  if (!FileTimeToLocalFileTime(&certificate->pCertInfo->NotAfter, &local) ||
      !FileTimeToSystemTime(&local, &time)) {
    return {};
  }
  return FormatText(L"%02d-%02d-%04d", {time.wDay, time.wMonth, time.wYear});
}

// The certificate dialog of the system folder's cryptui; nothing when it is missing.
void ShowCertificateDialog(PCCERT_CONTEXT certificate) {
  using ViewCertificate = BOOL(WINAPI*)(PCCRYPTUI_VIEWCERTIFICATE_STRUCTW, BOOL*);
  const UniqueModule cryptui = LoadSystemLibrary(L"cryptui.dll");
  const auto view = FindExport<ViewCertificate>(cryptui.Get(), "CryptUIDlgViewCertificateW");
  if (!view) return;
  const std::wstring title = GetLangText(9133, L"View Certificate");
  HCERTSTORE store = certificate->hCertStore;
  CRYPTUI_VIEWCERTIFICATE_STRUCTW request = {};
  request.dwSize = sizeof request;
  request.hwndParent = MainWindow();
  request.szTitle = title.c_str();
  request.pCertContext = certificate;
  request.cStores = store ? 1 : 0;
  request.rghStores = store ? &store : nullptr;
  view(&request, nullptr);
}

}  // namespace

CCertListPage::CCertListPage() : CPage(IDD_CERT_LIST) { CCertListCtrl::RegisterWindowClass(); }

bool CCertListPage::OnInitDialog() {
  CPage::OnInitDialog();
  Bind(m_title, IDC_PAGE_TITLE);
  Bind(m_list, IDC_CERT_LIST);
  CSlotToken* token = CurrentToken();
  if (!token) {
    PostToMainWindow(WM_SHOW_PAGE, PAGE_HOME);
    return true;
  }
  if (!token->IsLoggedIn()) {
    PostToMainWindow(WM_SHOW_PAGE, PAGE_LOGIN, FOLLOW_UP_CERTIFICATES);
    return true;
  }
  m_title.SetStyle(kTitleStyle);
  m_list.Header().SetTextColour(kCaptionBlue);
  m_list.Header().SetFont(kBoldFont);
  m_list.Header().SetEnabled(false);
  m_list.InsertColumn(0, GetLangText(9130, L"Container"), 230);
  m_list.InsertColumn(1, L"", 50);
  m_list.InsertColumn(2, GetLangText(9131, L"CN"), 130);
  m_list.InsertColumn(3, GetLangText(9132, L"Expiry"), 60);
  m_list.SetRenewVisible(false);
  m_list.SetDeleteVisible(false);
  Post(WM_REFRESH_CERT_LIST);
  return true;
}

LRESULT CCertListPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_REFRESH_CERT_LIST:
      LoadList();
      return 0;
    case WM_CERT_VIEW:
      OnView();
      return 0;
    case WM_CERT_EXPORT:
      OnExport();
      return 0;
  }
  return CPage::WindowProc(message, wParam, lParam);
}

void CCertListPage::LoadList() {
  m_list.Clear();
  m_rowObjects.clear();
  m_inventory.Clear();
  CSlotToken* token = CurrentToken();
  if (!token || token->EnsureSession() != CKR_OK) return;
  if (token->EnumObjects(m_inventory) != CKR_OK) return m_inventory.Clear();
  for (const CTokenContainer& container : m_inventory.Containers()) {
    if (container.Name().empty()) continue;
    m_rowObjects.push_back(
        {container.Certificate(), container.PublicKey(), container.PrivateKey()});
    m_list.AddRow(MakeRow(*token, container));
  }
}

CertListRow CCertListPage::MakeRow(CSlotToken& token, const CTokenContainer& container) const {
  CertListRow row = {.m_text0 = AnsiToText(container.Name()),
                     .m_privateKey = container.PrivateKey().has_value(),
                     .m_publicKey = container.PublicKey().has_value()};
  if (!container.Certificate()) {
    row.m_text2 = GetLangText(3540, L"(No Certificate)");
    row.m_text3 = GetLangText(3541, L"       -");
    return row;
  }
  Bytes der;
  if (token.ReadAttribute(container.Certificate()->m_handle, CKA_VALUE, der) != CKR_OK) return row;
  if (const UniqueCertificate certificate = desk::DecodeCertificate(der)) {
    row.m_text2 = desk::SubjectName(certificate.Get());
    row.m_text3 = ExpiryDate(certificate.Get());
  }
  return row;
}

const CCertListPage::RowObjects* CCertListPage::SelectedRow() const {
  const int selected = m_list.GetSelection();
  if (selected < 0 || static_cast<size_t>(selected) >= m_rowObjects.size()) return nullptr;
  return &m_rowObjects[selected];
}

// With `explain`, each failure shows what went wrong before the general message.
CK_RV CCertListPage::ReadSelectedCertificate(Bytes& der, bool explain) const {
  const RowObjects* row = SelectedRow();
  if (!row || !row->certificate) return kNoCertificate;
  const auto fail = [&](desk::LangText text) {
    if (explain) ShowError(text);
    return kBadCertificate;
  };
  if (row->certificate->m_class != CKO_CERTIFICATE) return fail({5114, L"Invalid object type"});
  CSlotToken* token = CurrentToken();
  if (!token) return fail({5115, L"Token not connect"});
  // The length and the value each have a text of their own.
  CK_ATTRIBUTE length = {CKA_VALUE, nullptr, 0};
  if (token->EnsureSession() != CKR_OK ||
      token->GetAttribute(row->certificate->m_handle, &length, 1) != CKR_OK) {
    return fail({5116, L"Unable to get certificate info."});
  }
  if (token->ReadAttribute(row->certificate->m_handle, CKA_VALUE, der) != CKR_OK || der.empty()) {
    return fail({5116, L"Unable to get certificate info"});
  }
  return CKR_OK;
}

CK_RV CCertListPage::ViewCertificate() const {
  Bytes der;
  if (const CK_RV result = ReadSelectedCertificate(der, false); result != CKR_OK) return result;
  const UniqueCertificate certificate = desk::DecodeCertificate(der);
  if (!certificate) return kBadCertificate;
  ShowCertificateDialog(certificate.Get());
  return CKR_OK;
}

void CCertListPage::OnView() const {
  ReportActivity();
  const CK_RV result = ViewCertificate();
  if (result == kNoCertificate) ShowWarning({9110, L"No Certificate to view."});
  if (result != CKR_OK && result != kNoCertificate)
    ShowWarning({9108, L"Fail to view certificate."});
}

CK_RV CCertListPage::ExportCertificate() const {
  Bytes der;
  if (const CK_RV result = ReadSelectedCertificate(der, true); result != CKR_OK) return result;
  const std::wstring path =
      AskSavePath(MainWindow(), SafeFileName(m_list.GetRow(m_list.GetSelection())->m_text2));
  if (path.empty()) return kExportCancelled;
  switch (desk::WriteWholeFile(path, der)) {
    case desk::WriteResult::kWritten:
      ShowNotice({9100, L"Export certificate success."});
      return CKR_OK;
    case desk::WriteResult::kNotCreated:
      ShowError({5117, L"Failed create file."});
      return kFileNotCreated;
    case desk::WriteResult::kNotWritten:
      break;
  }
  ShowWarning({5118, L"Failed write file."});
  return CKR_OK;
}

void CCertListPage::OnExport() const {
  const CK_RV result = ExportCertificate();
  if (result == CKR_OK) return;
  ReportActivity();
  if (result == kNoCertificate) ShowWarning({9111, L"No Certificate to export."});
  if (result != kNoCertificate && result != kExportCancelled)
    ShowWarning({9109, L"Failed to export certificate."});
}

}  // namespace zorv::tokdesk
