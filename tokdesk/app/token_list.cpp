#include <algorithm>

#include "tokdesk/app/main_window.h"
#include "tokdesk/common/language_table.h"
#include "tokdesk/common/product_settings.h"
#include "tokdesk/common/token_library.h"
#include "tokdesk/controls/message_box.h"
#include "tokdesk/controls/progress_window.h"
#include "tokdesk/pages/page_messages.h"

namespace zorv::tokdesk {
namespace {

using desk::GetLangText;

constexpr CK_SLOT_ID kNoTokenEntry = 0;

}  // namespace

void CTokenManagerDlg::OnInitTokenManager() {
  m_tokenList.Send(CB_RESETCONTENT);
  ShowProgress(true);
  SetProgressText(GetLangText(6014, L"Initialize Token Manager"));
  if (!desk::CTokenLibrary::Instance().Bind() || !m_tokens.EnumerateSlots() ||
      !m_tokens.StartMonitor(*this)) {
    ShowProgress(false);
    ShowNoToken();
    if (m_startedElevated) ShowPage(PAGE_HOME, 0);
    return;
  }
  RebuildTokenList();
  SelectSlotEntry(m_tokens.CurrentSlot());
  if (m_tokens.IsEmpty() || m_tokenList.Send(CB_GETCOUNT) == 0) return ShowNoToken();
  EnableTokenButtons(true);
}

void CTokenManagerDlg::OnTokenInsertedMessage(CK_SLOT_ID slot) {
  const bool keepCurrent = !m_tokens.IsEmpty() && m_tokens.CurrentToken();
  m_tokens.AddToken(slot);
  if (!keepCurrent) m_tokens.SetCurrentSlot(slot);
  RebuildTokenList();
  SelectSlotEntry(m_tokens.CurrentSlot());
  const bool usable = !m_tokens.IsEmpty() && m_tokenList.Send(CB_GETCOUNT) > 0;
  EnableTokenButtons(usable);
  if (usable) m_login.SetEnabled(true);
  Post(WM_SHOW_PAGE, PAGE_HOME);
}

void CTokenManagerDlg::OnTokenRemovedMessage(CK_SLOT_ID slot) {
  const bool wasSelected = SelectedSlot() == slot;
  m_tokens.RemoveToken(slot);
  if (m_tokens.IsEmpty()) {
    m_tokens.SetCurrentSlot(CTokenManager::kNoSlot);
    ShowNoToken();
  } else {
    ListTokensInPlaceOf(slot);
  }
  if (wasSelected) Post(WM_SHOW_PAGE, PAGE_HOME);
}

void CTokenManagerDlg::OnRefreshTokenList(WPARAM slot) {
  m_tokenList.Send(CB_RESETCONTENT);
  if (m_tokens.IsEmpty()) {
    m_login.SetText(GetLangText(3542, L"Login"));
    EnableTokenButtons(false);
    m_tokens.SetCurrentSlot(CTokenManager::kNoSlot);
    return;
  }
  ListTokensInPlaceOf(slot);
}

void CTokenManagerDlg::ListTokensInPlaceOf(CK_SLOT_ID slot) {
  RebuildTokenList();
  if (slot == m_tokens.CurrentSlot()) {
    m_tokens.SetCurrentSlot(m_tokens.Slots().front());
    SelectSlotEntry(m_tokens.CurrentSlot());
    CheckKeyPairWithoutCertificate();
  } else {
    SelectSlotEntry(m_tokens.CurrentSlot());
  }
  const CSlotToken* token = m_tokens.CurrentToken();
  SetLoginText(token && token->IsLoggedIn());
  m_login.SetEnabled(true);
}

void CTokenManagerDlg::OnSelChangeToken() {
  RestartAutoLogoutTimer(kDefaultIdleSeconds);
  const CK_SLOT_ID slot = SelectedSlot();
  if (slot == kNoTokenEntry || slot == m_tokens.CurrentSlot()) return;
  // Each token keeps its own session and login.
  m_tokens.SetCurrentSlot(slot);
  const CSlotToken* token = m_tokens.CurrentToken();
  SetLoginText(token && token->IsLoggedIn());
  Post(WM_SHOW_PAGE, PAGE_HOME);
}

void CTokenManagerDlg::OnLoginLogout() {
  CSlotToken* token = m_tokens.CurrentToken();
  if (m_tokenList.Send(CB_GETCOUNT) == 0 || !token) {
    return ShowWarning({5040, L"Please plug in token before login!"});
  }
  const bool loggedIn = token->IsLoggedIn();
  SetLoginText(false);
  if (!loggedIn) return ShowPage(PAGE_LOGIN, 0);
  token->Logout();
  Post(WM_SHOW_PAGE, PAGE_HOME);
}

bool CTokenManagerDlg::UpdateLoginButton() {
  const CSlotToken* token = m_tokens.CurrentToken();
  m_login.SetEnabled(token != nullptr);
  // The idle period runs while any token is logged in, not only the one shown.
  if (AnyTokenLoggedIn()) {
    RestartAutoLogoutTimer(kDefaultIdleSeconds);
  } else {
    KillTimer(Handle(), IDT_AUTO_LOGOUT);
  }
  const bool loggedIn = token && token->IsLoggedIn();
  if (token) SetLoginText(loggedIn);
  return loggedIn;
}

void CTokenManagerDlg::RestartAutoLogoutTimer(WPARAM defaultSeconds) {
  SetTimer(Handle(), IDT_AUTO_LOGOUT, desk::GetAutoLogoutMs(static_cast<DWORD>(defaultSeconds)),
           nullptr);
}

void CTokenManagerDlg::OnAutoLogoutTimer() {
  KillTimer(Handle(), IDT_AUTO_LOGOUT);
  bool loggedOut = false;
  for (const CK_SLOT_ID slot : m_tokens.Slots()) {
    CSlotToken* token = m_tokens.FindToken(slot);
    if (!token || !token->IsLoggedIn()) continue;
    token->Logout();
    loggedOut = true;
  }
  if (!loggedOut) return;
  UpdateLoginButton();
  Post(WM_SHOW_PAGE, PAGE_HOME);
}

void CTokenManagerDlg::CheckKeyPairWithoutCertificate() {
  m_inventory.Clear();
  CSlotToken* token = m_tokens.CurrentToken();
  if (!token || token->EnsureSession() != CKR_OK) return;
  if (token->EnumObjects(m_inventory) == CKR_OK && m_inventory.HasContainerWithPublicKey() &&
      !m_inventory.HasContainerWithCertificate()) {
    // The program offers no certificate import, so either answer only closes the box.
    std::ignore =
        Ask(GetLangText(5134, L"Your token have key pair. Do you want to load the certificate?"));
  }
  m_inventory.Clear();
}

void CTokenManagerDlg::RebuildTokenList() {
  m_tokenList.Send(CB_RESETCONTENT);
  for (const CK_SLOT_ID slot : m_tokens.Slots()) {
    const CSlotToken* token = m_tokens.FindToken(slot);
    if (!token || !token->HasLabel()) continue;
    const std::wstring label = token->GetLabel();
    const LRESULT index =
        m_tokenList.Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    m_tokenList.Send(CB_SETITEMDATA, index, slot);
  }
}

void CTokenManagerDlg::SelectSlotEntry(CK_SLOT_ID slot) {
  const LRESULT count = m_tokenList.Send(CB_GETCOUNT);
  for (LRESULT i = 0; i < count; ++i) {
    if (static_cast<CK_SLOT_ID>(m_tokenList.Send(CB_GETITEMDATA, i)) == slot) {
      m_tokenList.Send(CB_SETCURSEL, i);
      return;
    }
  }
}

void CTokenManagerDlg::ShowNoToken() {
  m_tokenList.Send(CB_RESETCONTENT);
  const std::wstring text = GetLangText(3541, L"No Token");
  m_tokenList.Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  m_tokenList.Send(CB_SETITEMDATA, 0, kNoTokenEntry);
  m_tokenList.Send(CB_SETCURSEL, 0);
  m_login.SetText(GetLangText(3542, L"Login"));
  EnableTokenButtons(false);
}

void CTokenManagerDlg::EnableTokenButtons(bool enabled) {
  for (winkit::Window* button :
       std::initializer_list<winkit::Window*>{&m_login, &m_certificate, &m_manageToken}) {
    button->SetEnabled(enabled);
  }
}

void CTokenManagerDlg::SetLoginText(bool loggedIn) {
  m_login.SetText(loggedIn ? GetLangText(1211, L"Logout") : GetLangText(1210, L"Login"));
}

CK_SLOT_ID CTokenManagerDlg::SelectedSlot() const {
  const LRESULT index = m_tokenList.Send(CB_GETCURSEL);
  return index == CB_ERR ? kNoTokenEntry : m_tokenList.Send(CB_GETITEMDATA, index);
}

bool CTokenManagerDlg::AnyTokenLoggedIn() {
  const std::vector<CK_SLOT_ID> slots = m_tokens.Slots();
  return std::ranges::any_of(slots, [&](CK_SLOT_ID slot) {
    const CSlotToken* token = m_tokens.FindToken(slot);
    return token && token->IsLoggedIn();
  });
}

}  // namespace zorv::tokdesk
