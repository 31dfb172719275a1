#include "tokdesk/app/main_window.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/pages/cert_list_page.h"
#include "tokdesk/pages/change_pin_page.h"
#include "tokdesk/pages/config_page.h"
#include "tokdesk/pages/diagnostic_tool_page.h"
#include "tokdesk/pages/home_page.h"
#include "tokdesk/pages/login_page.h"
#include "tokdesk/pages/manage_token_page.h"
#include "tokdesk/pages/token_name_page.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

constexpr RECT kPageRect = winkit::RectAt(180, 93, 540, 290);
constexpr RECT kButtonColumnRect = winkit::RectAt(575, 93, 145, 290);
constexpr RECT kSubPageRect = winkit::RectAt(180, 93, 395, 290);
constexpr COLORREF kHighlightedText = RGB(0, 120, 179);

}  // namespace

void CTokenManagerDlg::ShowPage(int id, LPARAM parameter) {
  if (m_page && id == m_pageId && id != PAGE_HOME) return;  // Home alone is built anew.
  ClosePage();
  CloseSubPage();
  UpdateLoginButton();
  HighlightPageButton(id == PAGE_CERTIFICATES ? PAGE_CERTIFICATE_BUTTON : id);

  RECT rect = kPageRect;
  int recorded = id;
  switch (id) {
    case PAGE_TOOLS:
      m_page = std::make_unique<CDiagnosticToolPage>();
      break;
    case PAGE_CONFIGURATION:
      m_page = std::make_unique<CConfigPage>();
      break;
    case PAGE_MANAGE_TOKEN:
    case PAGE_CHANGE_PIN:
      if (id == PAGE_CHANGE_PIN && !m_tokens.CurrentToken()) return;
      ShowSubPage(id == PAGE_CHANGE_PIN ? PAGE_CHANGE_PIN : SUBPAGE_TOKEN_NAME, 0);
      m_page = std::make_unique<CManageTokenPage>(id == PAGE_CHANGE_PIN ? PAGE_CHANGE_PIN : 0);
      rect = kButtonColumnRect;
      recorded = PAGE_MANAGE_TOKEN;
      break;
    case PAGE_CERTIFICATES: {
      const CSlotToken* token = m_tokens.CurrentToken();
      if (token && token->IsLoggedIn()) {
        m_page = std::make_unique<CCertListPage>();
        recorded = PAGE_CERT_LIST;
      } else {
        m_page = std::make_unique<CLoginPage>(FOLLOW_UP_CERTIFICATES, parameter);
        recorded = PAGE_LOGIN;
      }
      break;
    }
    case PAGE_LOGIN:
      m_page = std::make_unique<CLoginPage>(static_cast<int>(parameter), 0);
      break;
    default:
      m_page = std::make_unique<CHomePage>();
      recorded = PAGE_HOME;
  }
  PlacePage(*m_page, rect);
  m_pageId = recorded;
}

void CTokenManagerDlg::ShowSubPage(int id, LPARAM) {
  if (id == m_subPageId) return;
  CloseSubPage();
  UpdateLoginButton();
  switch (id) {
    case SUBPAGE_TOKEN_NAME:
      m_subPage = std::make_unique<CTokenNamePage>();
      break;
    case PAGE_CHANGE_PIN:
      m_subPage = std::make_unique<CChangePinPage>();
      break;
    case PAGE_CERT_LIST:
      m_subPage = std::make_unique<CCertListPage>();
      break;
    default:
      return;  // The hidden buttons' functions are not offered.
  }
  PlacePage(*m_subPage, kSubPageRect);
  m_subPageId = id;
}

void CTokenManagerDlg::PlacePage(winkit::Dialog& page, const RECT& rect) {
  if (!page.Create(Handle())) return;
  page.Move(rect);
  ShowWindow(page.Handle(), SW_SHOWNORMAL);
}

void CTokenManagerDlg::ClosePage() {
  m_page.reset();
  m_pageId = -1;
}

void CTokenManagerDlg::CloseSubPage() {
  m_subPage.reset();
  m_subPageId = -1;
}

void CTokenManagerDlg::HighlightPageButton(int id) {
  const struct {
    CImageButton& button;
    std::initializer_list<int> pages;
  } buttons[] = {{m_home, {PAGE_HOME, PAGE_LOGIN}},
                 {m_certificate, {PAGE_CERTIFICATE_BUTTON, PAGE_CERTIFICATES}},
                 {m_tools, {PAGE_TOOLS}},
                 {m_configuration, {PAGE_CONFIGURATION}},
                 {m_manageToken, {PAGE_MANAGE_TOKEN, PAGE_CHANGE_PIN}}};
  const auto highlighted = std::ranges::find_if(
      buttons, [&](const auto& button) { return std::ranges::count(button.pages, id) > 0; });
  if (highlighted == std::end(buttons)) return;
  for (const auto& button : buttons) {
    const bool chosen = &button == &*highlighted;
    button.button.SetSelected(chosen);
    button.button.SetTextColour(chosen ? kHighlightedText : kBlack);
  }
}

void CTokenManagerDlg::OnShowPageMessage(int id, LPARAM parameter) {
  if (std::exchange(m_startedElevated, false)) return ShowPage(PAGE_CONFIGURATION, 0);
  if (m_tokens.IsEmpty()) return ShowPage(PAGE_HOME, 0);
  const CSlotToken* token = m_tokens.CurrentToken();
  SetLoginText(token && token->IsLoggedIn());
  ShowPage(id, parameter);
}

}  // namespace zorv::tokdesk
