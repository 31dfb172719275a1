#include "tokdesk/pages/config_page.h"

#include <array>

#include "tokdesk/common/product_settings.h"
#include "tokdesk/common/proxy_settings.h"
#include "tokdesk/common/shell.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/res/resource.h"

#include <shlobj.h>

namespace zorv::tokdesk {
namespace {

using desk::GetLangText;
using desk::LangText;

constexpr UINT WM_LOAD_CONFIG = 6725;
constexpr DWORD kProxyOff = 0xFFFFFFFF;
constexpr unsigned long kHighestPort = 65535;
constexpr winkit::TextStyle kPageCaptionStyle = {{85, 600}, kCaptionBlue};

// Tab goes round these, past any that is disabled.
constexpr std::array kTabCycle = {IDC_REMINDER_BOX,  IDC_REMINDER_DAYS,  IDC_PROXY_BOX,
                                  IDC_PROXY_ADDRESS, IDC_PROXY_PORT,     IDC_PROXY_AUTHENTICATE,
                                  IDC_PROXY_USER,    IDC_PROXY_PASSWORD, IDC_WEBSITE_BOX,
                                  IDC_WEBSITE_URL};

unsigned long Number(const std::wstring& digits) { return wcstoul(digits.c_str(), nullptr, 10); }

void Enable(winkit::Window& control, bool enabled, bool empty = false) {
  control.SetEnabled(enabled);
  if (empty) control.SetText(L"");
}

}  // namespace

CConfigPage::CConfigPage() : CPage(IDD_CONFIGURATION), m_administrator(IsUserAnAdmin()) {}

bool CConfigPage::OnInitDialog() {
  CPage::OnInitDialog();
  SetUpControls();
  m_loading = true;
  RelaunchElevated();
  Post(WM_LOAD_CONFIG);
  return true;
}

void CConfigPage::SetUpControls() {
  const struct {
    desk::CLabel& label;
    int id;
    LangText text;
  } labels[] = {
      {m_title, IDC_PAGE_TITLE, {9175, L"Configurations"}},
      {m_reminderCaption, IDC_REMINDER_CAPTION, {9174, L"Certificate expiration reminder"}},
      {m_daysLabel, IDC_DAYS_LABEL, {9178, L"Days"}},
      {m_connectionCaption, IDC_CONNECTION_CAPTION, {9173, L"Connection"}},
      {m_addressLabel, IDC_PROXY_ADDRESS_LABEL, {9169, L"Proxy Server Address :"}},
      {m_portLabel, IDC_PROXY_PORT_LABEL, {9170, L"Port :"}},
      {m_userLabel, IDC_PROXY_USER_LABEL, {9171, L"Username :"}},
      {m_passwordLabel, IDC_PROXY_PASSWORD_LABEL, {9172, L"Password :"}},
      {m_websiteCaption, IDC_WEBSITE_CAPTION, {9176, L"Visit Website"}},
      {m_websiteHint,
       IDC_WEBSITE_HINT,
       {9179, L"Visit the following website when ZORV token is plugged"}},
      {m_urlLabel, IDC_WEBSITE_URL_LABEL, {9177, L"Website URL :"}}};
  for (const auto& [label, id, text] : labels) {
    Bind(label, id);
    label.SetText(GetLangText(text));
  }
  m_title.SetStyle({{120, 600}, kBlack});
  for (desk::CLabel* caption : {&m_reminderCaption, &m_connectionCaption, &m_websiteCaption})
    caption->SetStyle(kPageCaptionStyle);
  for (const auto& [box, id] : {std::pair<CSkinCheckBox&, int>{m_reminderBox, IDC_REMINDER_BOX},
                                {m_proxyBox, IDC_PROXY_BOX},
                                {m_websiteBox, IDC_WEBSITE_BOX}}) {
    Bind(box, id);
    box.SetImages({IMG_CHECK_OFF, IMG_CHECK_OFF, IMG_CHECK_ON});
  }
  const struct {
    winkit::Window& edit;
    int id;
    int limit;
  } edits[] = {{m_url, IDC_WEBSITE_URL, 260},        {m_port, IDC_PROXY_PORT, 5},
               {m_password, IDC_PROXY_PASSWORD, 64}, {m_user, IDC_PROXY_USER, 64},
               {m_days, IDC_REMINDER_DAYS, 9},       {m_address, IDC_PROXY_ADDRESS, 0}};
  for (const auto& [edit, id, limit] : edits) {
    Bind(edit, id);
    if (limit) edit.Send(EM_LIMITTEXT, limit);
  }
  Bind(m_authenticate, IDC_PROXY_AUTHENTICATE);
  m_authenticate.SetText(GetLangText(9180, L"Require Authenticate"));
}

void CConfigPage::RelaunchElevated() {
  if (m_administrator) return;
  if (!Ask(GetLangText(5123,
                       L"Token Manager must run as administrator privilege to perform this "
                       L"operation. \nDo you want to continue?"))) {
    return;
  }
  wchar_t program[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, program, std::size(program));
  if (length == 0 || length >= std::size(program)) return;
  // The elevated instance closes this one; until then this one goes on.
  std::ignore = desk::RunShellCommand(L"runas", program, L"-invokeAdminPrivilege");
}

LRESULT CConfigPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LOAD_CONFIG:
      LoadSettings();
      return 0;
    case WM_DESTROY:
      m_loading = true;  // The password edit wipes itself as it goes.
      break;
  }
  return CPage::WindowProc(message, wParam, lParam);
}

template <typename Change>
void CConfigPage::Quietly(Change change) {
  const bool loading = std::exchange(m_loading, true);
  change();
  m_loading = loading;
}

void CConfigPage::LoadSettings() {
  const RegistryKey key = desk::OpenProductKey();
  if (key) {
    LoadReminder(key);
    LoadWebsite(key);
    LoadProxy(key);
  }
  // A key that cannot be read leaves the controls as they are; each change then tries to save
  // and says whether it could.
  m_loading = false;
}

void CConfigPage::LoadReminder(const RegistryKey& key) {
  const std::optional<DWORD> days = key.ReadDword(L"CertReminder");
  const bool on = days.value_or(0) != 0;
  m_reminderBox.SetCheck(on);
  if (!days) return;
  Enable(m_days, on, true);
  if (on) m_days.SetText(std::to_wstring(*days));
}

void CConfigPage::LoadWebsite(const RegistryKey& key) {
  const std::optional<std::wstring> url = key.ReadText(L"http");
  const bool on = url && !url->empty();
  m_websiteBox.SetCheck(on);
  Enable(m_url, on, url.has_value());
  if (on) m_url.SetText(*url);
}

void CConfigPage::DisableProxy() {
  m_proxyBox.SetCheck(false);
  for (winkit::Window* control : {&m_port, &m_address, &m_user, &m_authenticate})
    control->SetEnabled(false);
  m_password.SetEnabled(false);
}

void CConfigPage::LoadProxy(const RegistryKey& key) {
  const std::wstring address = key.ReadText(L"ProxyAddr").value_or(L"");
  if (address.empty()) {
    DisableProxy();
    m_address.SetText(L"");
    return;
  }
  m_proxyBox.SetCheck(true);
  Enable(m_address, true);
  m_address.SetText(address);
  Enable(m_port, true);
  Enable(m_authenticate, true);
  const std::optional<DWORD> port = key.ReadDword(L"ProxyPort");
  if (!port) {
    DisableProxy();
    // No port at all reads as port 0; one of another kind shows nothing.
    if (!key.HasValue(L"ProxyPort")) m_port.SetText(L"0");
    return;
  }
  m_port.SetText(std::to_wstring(LOWORD(*port)));
  LoadCredentials(key);
}

// The password shows only to an administrator, who alone can change it here.
void CConfigPage::LoadCredentials(const RegistryKey& key) {
  const std::wstring user = key.ReadText(L"ProxyUserName").value_or(L"");
  const std::wstring stored = key.ReadText(L"ProxyPW").value_or(L"");
  const std::optional<SecureWString> password =
      stored.empty() ? std::nullopt : desk::DecodeProxyPassword(stored);
  if (user.empty() || !password) return ClearCredentials();
  m_authenticate.Send(BM_SETCHECK, BST_CHECKED);
  Enable(m_user, true);
  m_user.SetText(user);
  m_password.SetEnabled(true);
  if (m_administrator) SetWindowTextW(m_password.Handle(), password->c_str());
}

void CConfigPage::ClearCredentials() {
  m_authenticate.Send(BM_SETCHECK, BST_UNCHECKED);
  Enable(m_user, false, true);
  m_password.Wipe();
  m_password.SetEnabled(false);
}

bool CConfigPage::OnCommand(int id, int code) {
  if (code == BN_CLICKED) OnBoxClicked(id);
  if (code == EN_CHANGE) OnEdited(id);
  return CPage::OnCommand(id, code);
}

void CConfigPage::OnBoxClicked(int id) {
  switch (id) {
    case IDC_REMINDER_BOX:
      ReportActivity();
      Quietly([&] { Enable(m_days, m_reminderBox.IsChecked(), !m_reminderBox.IsChecked()); });
      return SaveSettings(kReminder);
    case IDC_PROXY_BOX: {
      ReportActivity();
      const bool on = m_proxyBox.IsChecked();
      Quietly([&] {
        for (winkit::Window* control : {&m_port, &m_address, &m_authenticate})
          control->SetEnabled(on);
        if (on) return;
        m_port.SetText(L"");
        m_address.SetText(L"");
        ClearCredentials();
      });
      m_credentialsChanged = true;
      return SaveSettings(kConnection);
    }
    case IDC_WEBSITE_BOX:
      ReportActivity();
      m_url.SetEnabled(m_websiteBox.IsChecked());
      return SaveSettings(kWebsite);
    case IDC_PROXY_AUTHENTICATE:
      if (m_loading) return;
      Quietly([&] {
        if (m_authenticate.Send(BM_GETCHECK) == BST_CHECKED) {
          m_user.SetEnabled(true);
          m_password.SetEnabled(true);
        } else {
          ClearCredentials();
        }
      });
      m_credentialsChanged = true;
      return SaveSettings(kConnection);
  }
}

void CConfigPage::OnEdited(int id) {
  if (m_loading) return;
  switch (id) {
    case IDC_REMINDER_DAYS:
      return SaveSettings(kReminder);
    case IDC_PROXY_PORT:
      if (Number(m_port.Text()) > kHighestPort)
        Quietly([&] { m_port.SetText(std::to_wstring(kHighestPort)); });
      return SaveSettings(kConnection);
    case IDC_PROXY_PASSWORD:
      m_passwordChanged = true;
      [[fallthrough]];
    case IDC_PROXY_USER:
      m_credentialsChanged = true;
      [[fallthrough]];
    case IDC_PROXY_ADDRESS:
      return SaveSettings(kConnection);
    case IDC_WEBSITE_URL:
      return SaveSettings(kWebsite);
  }
}

// One failure shows one message, however many values it kept from being written.
void CConfigPage::SaveSettings(Group group) {
  const RegistryKey key = desk::OpenProductKey(KEY_ALL_ACCESS);
  bool saved = static_cast<bool>(key);
  if (saved && group == kReminder) {
    saved = key.WriteDword(L"CertReminder", Number(m_days.Text()));
  } else if (saved && group == kConnection) {
    saved = SaveConnection(key);
  } else if (saved && group == kWebsite) {
    saved = key.WriteText(L"http", m_websiteBox.IsChecked() ? m_url.Text() : L"");
  }
  if (saved) return;
  ShowWarning({5195,
               L"Failed to save configuration. \nPlease make sure middleware is installed and run "
               L"token manager as administrator privilege."});
}

bool CConfigPage::SaveConnection(const RegistryKey& key) const {
  const bool on = m_proxyBox.IsChecked();
  const unsigned long port = Number(m_port.Text());
  bool saved = key.WriteText(L"ProxyAddr", on ? m_address.Text() : L"");
  saved &= key.WriteDword(L"ProxyPort", !on ? kProxyOff : port > kHighestPort + 1 ? 0 : port);
  if (on && !m_credentialsChanged) return saved;
  const bool authenticated = on && m_authenticate.Send(BM_GETCHECK) == BST_CHECKED;
  saved &= key.WriteText(L"ProxyUserName", authenticated ? m_user.Text() : L"");
  if (!authenticated) return saved && key.WriteText(L"ProxyPW", L"");
  if (!m_passwordChanged) return saved;
  const SecureWString password = m_password.SecretText();
  return saved && key.WriteText(L"ProxyPW", desk::EncodeProxyPassword(password));
}

bool CConfigPage::PreTranslateMessage(MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_TAB)
    return CPage::PreTranslateMessage(message);
  const HWND focus = GetFocus();
  const auto at = std::ranges::find(kTabCycle, GetDlgCtrlID(focus));
  if (!focus || GetParent(focus) != Handle() || at == kTabCycle.end()) {
    return CPage::PreTranslateMessage(message);
  }
  for (size_t step = 1; step < kTabCycle.size(); ++step) {
    const int next = kTabCycle[(at - kTabCycle.begin() + step) % kTabCycle.size()];
    if (IsWindowEnabled(GetDlgItem(Handle(), next))) {
      SetFocus(GetDlgItem(Handle(), next));
      break;
    }
  }
  return true;
}

}  // namespace zorv::tokdesk
