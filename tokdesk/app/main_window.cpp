/*
 * Runs the main window: it sets up the skin and controls, turns clicks into page changes, and
 * answers timers, tool tips and token events. Messages that could take away a page or a token are
 * queued by WindowProc, and AfterMessage works the queue off in order, only while no box is open
 * and no page handler is running. Token events are posted to the window, so they are handled on
 * its own thread and go through the same queue. Closing lets go of the instance mutex, on which a
 * second instance waits.
 */
#include "tokdesk/app/main_window.h"

#include <commctrl.h>

#include "base/text.h"
#include "settings.h"
#include "tokdesk/checks/middleware_checker.h"
#include "tokdesk/common/language_table.h"
#include "tokdesk/common/shell.h"
#include "tokdesk/controls/message_box.h"
#include "tokdesk/controls/progress_window.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/controls/window_names.h"
#include "tokdesk/pages/about_dialog.h"
#include "tokdesk/pages/page.h"
#include "tokdesk/res/resource.h"
#include "winkit/resource.h"

namespace zorv::tokdesk {
namespace {

using desk::GetLangText;

// In client pixels from the top edge; the window is dragged by this band.
constexpr int kDragBandHeight = 75;
// A tip of this length or more is dropped, not cut.
constexpr size_t kMaxTipLength = 1024;

// Guards what goes into a mailto link. Both parts must be non-empty and hold only ASCII letters,
// digits and the few extra characters given. A question mark, which would begin mail headers,
// fails, and so does a second @, since the first one splits the address. The domain needs no dot:
// help@desk passes.
bool IsPlainMailAddress(std::wstring_view address) {
  const size_t at = address.find(L'@');
  const auto plain = [](std::wstring_view part, std::wstring_view extra) {
    return !part.empty() && std::ranges::all_of(part, [&](wchar_t c) {
      return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
             extra.find(c) != extra.npos;
    });
  };
  // The test for npos comes first: without an @, at + 1 would wrap to 0 and the whole text would
  // be taken for the domain.
  return at != address.npos && plain(address.substr(0, at), L"._+-") &&
         plain(address.substr(at + 1), L".-");
}

}  // namespace

CTokenManagerDlg::CTokenManagerDlg(UniqueHandle instanceMutex, bool startedElevated)
    : Dialog(IDD_MAIN),
      m_instanceMutex(std::move(instanceMutex)),
      m_startedElevated(startedElevated) {}

CTokenManagerDlg::~CTokenManagerDlg() {
  // The pages go before the controls that they are drawn over.
  m_subPage.reset();
  m_page.reset();
}

bool CTokenManagerDlg::OnInitDialog() {
  const HICON icon = winkit::ResourceIcon(ICO_PROGRAM);
  Send(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  Send(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  m_skin.Load(IMG_MAIN_WINDOW);
  // The skin sets the window's size, so this comes before centring.
  m_skin.ApplySize(*this);
  CentreOnOwner();
  SetUpControls();
  SetUpToolTips();
  SetText(GetLangText(1040, L"Token Manager"));
  // Posted, so it is queued by WindowProc and not run in the middle of the setup.
  Post(WM_INIT_TOKEN_MANAGER);
  ShowPage(PAGE_HOME, 0);
  // Posted after WM_INIT_TOKEN_MANAGER, and the queue keeps that order: the configuration page
  // replaces the home page once the tokens have been set up.
  if (m_startedElevated) Post(WM_SHOW_PAGE, PAGE_CONFIGURATION);
  return false;
}

void CTokenManagerDlg::SetUpControls() {
  Bind(m_tokenList, IDC_TOKEN_LIST);
  const struct {
    // A reference to the member, so the loop below sets up the real button and not a copy.
    CImageButton& button;
    int id;
    ButtonImages images;
    desk::LangText text;
  } imageButtons[] = {
      {m_close, IDC_CLOSE_BUTTON, {IMG_CLOSE, IMG_CLOSE_HOVER, IMG_CLOSE}, {}},
      {m_minimise, IDC_MINIMISE_BUTTON, {IMG_MINIMISE, IMG_MINIMISE_HOVER, IMG_MINIMISE}, {}},
      {m_home, IDC_HOME_BUTTON, {IMG_HOME, IMG_HOME_HOVER, IMG_HOME_SELECTED}, {9134, L"Home"}},
      {m_certificate,
       IDC_CERTIFICATE_BUTTON,
       {IMG_CERTIFICATE, IMG_CERTIFICATE_HOVER, IMG_CERTIFICATE_SELECTED},
       {9135, L"Certificate"}},
      {m_manageToken,
       IDC_MANAGE_TOKEN_BUTTON,
       {IMG_TOKEN, IMG_TOKEN_HOVER, IMG_TOKEN_SELECTED},
       {9136, L"Manage Token"}},
      {m_tools,
       IDC_TOOLS_BUTTON,
       {IMG_TOOLS, IMG_TOOLS_HOVER, IMG_TOOLS_SELECTED},
       {9137, L"Tools"}},
      {m_configuration,
       IDC_CONFIGURATION_BUTTON,
       {IMG_CONFIGURATION, IMG_CONFIGURATION_HOVER, IMG_CONFIGURATION_SELECTED},
       {9138, L"Configuration"}},
  };
  for (const auto& [button, id, images, text] : imageButtons) {
    Bind(button, id);
    button.SetImages(images);
    // Matches the page that OnInitDialog opens first.
    button.SetSelected(id == IDC_HOME_BUTTON);
    // The close and minimise buttons have an empty text entry with id 0 and show only their
    // pictures.
    if (text.id) button.SetText(GetLangText(text));
  }

  const struct {
    desk::CLabel& label;
    int id;
    desk::LangText text;
  } links[] = {{m_help, IDC_HELP_LINK, {9139, L"Help     "}},
               {m_support, IDC_SUPPORT_LINK, {9140, L"Support"}},
               {m_about, IDC_ABOUT_LINK, {9141, L"About     "}},
               {m_update, IDC_UPDATE_LINK, {9142, L"Update "}}};
  for (const auto& [label, id, text] : links) {
    Bind(label, id);
    label.MakeLink();
    label.SetStyle({{}, kCaptionBlue});
    label.SetTextFormat(DT_CENTER | DT_SINGLELINE);
    label.SetText(GetLangText(text));
  }

  Bind(m_healthCaption, IDC_HEALTH_CAPTION);
  m_healthCaption.SetStyle(kCaptionStyle);
  m_healthCaption.SetTextFormat(DT_CENTER);
  m_healthCaption.SetText(GetLangText(9143, L"Token Indicator"));
  Bind(m_health, IDC_HEALTH_INDICATOR);
  m_health.SetText(GetLangText(9143, L"Token Indicator"));
  m_health.SetImages({IMG_HEALTH_SERIOUS, IMG_HEALTH_MINOR, IMG_HEALTH_GOOD});
  m_health.SetLevel(0);

  Bind(m_login, IDC_LOGIN_BUTTON);
  m_login.SetImages({IMG_LOGIN_BUTTON, IMG_LOGIN_BUTTON_HOVER});
  m_login.SetTextColour(kWhite);
  m_login.SetText(GetLangText(1210, L"Login"));
}

// Each tool is a child window named by its handle. TTF_SUBCLASS lets the tool tip see the mouse
// messages of that child without any relaying here. The text is asked for when a tip is about to
// show, so the health tip matches the level of that moment.
void CTokenManagerDlg::SetUpToolTips() {
  // Owned by the main window, so Windows destroys it together with that window.
  m_toolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle(),
                              nullptr, winkit::ThisModule(), nullptr);
  for (const int id :
       {IDC_UPDATE_LINK, IDC_LOGIN_BUTTON, IDC_HEALTH_INDICATOR, IDC_HEALTH_CAPTION}) {
    TOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Handle();
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(Handle(), id));
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(m_toolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// Messages that may take away a page or a token. The idle logout is not one of them: it must not
// wait for a box that the holder left open, and the page change that follows it is deferred.
bool CTokenManagerDlg::IsDeferred(UINT message) const {
  // A message listed here needs a case in HandleDeferred too; without one it would be taken from
  // the queue and dropped.
  switch (message) {
    case WM_INIT_TOKEN_MANAGER:
    case WM_TOKEN_INSERTED:
    case WM_TOKEN_REMOVED:
    case WM_REFRESH_TOKEN_LIST:
    case WM_SHOW_PAGE:
    case WM_SHOW_SUBPAGE:
      return true;
  }
  return false;
}

// False while a box is open over the window or a page's handler is still on the stack. Replacing
// the page then would destroy an object whose method has yet to return.
bool CTokenManagerDlg::MayChangePages() const {
  return winkit::ModalOwner() == Handle() && !PageHandlerRunning();
}

LRESULT CTokenManagerDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsDeferred(message)) {
    // Queued even when it could run at once, so that it cannot overtake earlier messages. The
    // sender gets 0 before the work is necessarily done.
    m_deferred.push_back({message, wParam, lParam});
    if (MayChangePages()) AfterMessage();
    return 0;
  }
  switch (message) {
    case WM_ERASEBKGND:
      // If the skin draws nothing, the base class erases the background.
      if (m_skin.Draw(reinterpret_cast<HDC>(wParam))) return TRUE;
      break;
    case WM_LBUTTONDOWN:
      // The high word is the y position; the cast to short keeps its sign.
      OnLButtonDown(static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      // The sub-page closes before the page, in the same order as in the destructor.
      CloseSubPage();
      ClosePage();
      break;
    case WM_NOTIFY:
      if (reinterpret_cast<NMHDR*>(lParam)->code == TTN_NEEDTEXTW)
        return OnToolTipNeedText(*reinterpret_cast<NMHDR*>(lParam));
      break;
    case WM_SET_HEALTH_LEVEL:
      m_health.SetLevel(wParam);
      return 0;
    case WM_RESET_AUTO_LOGOUT:
      RestartAutoLogoutTimer(wParam);
      return 0;
    case WM_TIMER:
      // Other timers are left to the base class.
      if (wParam != IDT_AUTO_LOGOUT) break;
      OnAutoLogoutTimer();
      return 0;
  }
  return Dialog::WindowProc(message, wParam, lParam);
}

void CTokenManagerDlg::AfterMessage() {
  // Asked again for each message, because the one just handled may have opened a box or left a
  // handler running.
  while (!m_deferred.empty() && MayChangePages()) {
    // A copy, taken off the queue before it is handled: the handler may run a message loop that
    // adds to the queue or enters this method again.
    const Deferred message = m_deferred.front();
    m_deferred.pop_front();
    HandleDeferred(message);
  }
}

void CTokenManagerDlg::HandleDeferred(const Deferred& message) {
  switch (message.message) {
    case WM_INIT_TOKEN_MANAGER:
      return OnInitTokenManager();
    case WM_TOKEN_INSERTED:
      return OnTokenInsertedMessage(message.wParam);
    case WM_TOKEN_REMOVED:
      return OnTokenRemovedMessage(message.wParam);
    case WM_REFRESH_TOKEN_LIST:
      return OnRefreshTokenList(message.wParam);
    case WM_SHOW_PAGE:
      return OnShowPageMessage(static_cast<int>(message.wParam), message.lParam);
    case WM_SHOW_SUBPAGE:
      return ShowSubPage(static_cast<int>(message.wParam), message.lParam);
  }
}

bool CTokenManagerDlg::OnCommand(int id, int code) {
  // Both codes are 0, so one test serves buttons and static controls alike.
  const bool clicked = code == BN_CLICKED;  // STN_CLICKED too.
  switch (id) {
    case IDC_HOME_BUTTON:
    case IDC_HEALTH_INDICATOR:
      if (clicked) ShowPage(PAGE_HOME, 0);
      return clicked;
    case IDC_CERTIFICATE_BUTTON:
      if (clicked) ShowPage(PAGE_CERTIFICATES, 0);
      return clicked;
    case IDC_TOOLS_BUTTON:
      if (clicked) ShowPage(PAGE_TOOLS, 0);
      return clicked;
    case IDC_CONFIGURATION_BUTTON:
      if (clicked) ShowPage(PAGE_CONFIGURATION, 0);
      return clicked;
    case IDC_MANAGE_TOKEN_BUTTON:
      if (clicked) ShowPage(PAGE_MANAGE_TOKEN, 0);
      return clicked;
    case IDC_LOGIN_BUTTON:
      if (clicked) OnLoginLogout();
      return clicked;
    case IDC_TOKEN_LIST:
      // Other notifications of the list count as handled, too, while a button's reach the caller
      // as unhandled.
      if (code == CBN_SELCHANGE) OnSelChangeToken();
      return true;
    case IDC_CLOSE_BUTTON:
      // Takes the same way as a WM_CLOSE from another instance, so OnClose is the one place that
      // ends the window.
      if (clicked) Send(WM_CLOSE);
      return clicked;
    case IDC_MINIMISE_BUTTON:
      if (clicked) ShowWindow(Handle(), SW_MINIMIZE);
      return clicked;
    case IDC_HELP_LINK:
      if (clicked) OnHelp();
      return clicked;
    case IDC_SUPPORT_LINK:
      if (clicked) OnSupport();
      return clicked;
    case IDC_ABOUT_LINK:
      if (clicked) OnAbout();
      return clicked;
    case IDC_UPDATE_LINK:
      if (clicked) OnUpdate();
      return clicked;
  }
  return Dialog::OnCommand(id, code);
}

LRESULT CTokenManagerDlg::OnToolTipNeedText(NMHDR& header) {
  // NMTTDISPINFOW begins with the NMHDR, which makes this cast possible.
  auto& request = reinterpret_cast<NMTTDISPINFOW&>(header);
  // Only with this flag is idFrom a window handle, as the lookup below takes it to be.
  if (!(request.uFlags & TTF_IDISHWND)) return TRUE;
  constexpr desk::LangText kHealthTips[] = {
      {9127, L"Token or middleware component(s) have serious problem"},
      {9126, L"Token or middleware component(s) have minor problem"},
      {9125, L"Token health is no problem"}};
  switch (GetDlgCtrlID(reinterpret_cast<HWND>(header.idFrom))) {
    case IDC_UPDATE_LINK:
      m_tipText = GetLangText(9124, L"Update middleware");
      break;
    case IDC_LOGIN_BUTTON:
      m_tipText = GetLangText(9128, L"Login/Logout Token");
      break;
    case IDC_HEALTH_INDICATOR:
    case IDC_HEALTH_CAPTION:
      // The table runs from serious to good, the tip index the other way: with three levels, index
      // 0 picks the last entry, "no problem", and index 2 the first.
      m_tipText = GetLangText(kHealthTips[CTipStatic::kLevels - 1 - m_health.GetTipIndex()]);
      break;
    default:
      m_tipText.clear();
  }
  if (m_tipText.size() >= kMaxTipLength) m_tipText.clear();
  // The tool tip reads the text after this method has returned, so it has to live in a member and
  // not in a local string.
  request.lpszText = m_tipText.data();
  return TRUE;
}

// Lets go of the mouse and pretends that the caption was pressed, so that Windows runs its own
// move loop for a window drawn from a skin.
void CTokenManagerDlg::OnLButtonDown(int y) {
  if (y > kDragBandHeight) return;
  ReleaseCapture();
  POINT cursor;
  GetCursorPos(&cursor);
  // Non-client messages carry screen coordinates, hence the cursor's position and not the client
  // position from the click.
  Post(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

// Letting go of the mutex lets an elevated instance take over.
void CTokenManagerDlg::OnClose() {
  // Done before the dialog ends: TakeOver in the new instance waits for this WM_CLOSE to be
  // answered and then tries the mutex ten times, 200 ms apart, which leaves about two seconds.
  m_instanceMutex.Reset();
  EndDialog(IDCANCEL);
}

void CTokenManagerDlg::OnHelp() {
  RestartAutoLogoutTimer(kDefaultIdleSeconds);
  const std::wstring page = Utf8ToWide(settings::kHelpUrl);
  // The shell's "open" would start a program or a local file just as readily, so nothing but an
  // https address gets there. If opening fails, nothing is shown.
  if (desk::IsHttpsUrl(page)) std::ignore = desk::RunShellCommand(L"open", page);
}

void CTokenManagerDlg::OnSupport() {
  RestartAutoLogoutTimer(kDefaultIdleSeconds);
  const std::wstring address = Utf8ToWide(settings::kSupportAddress);
  // An address that does not pass makes the click do nothing.
  if (IsPlainMailAddress(address))
    std::ignore = desk::RunShellCommand(L"open", L"mailto:" + address);
}

void CTokenManagerDlg::OnUpdate() {
  // Paints what is pending first, because the version check below keeps this thread busy until it
  // returns.
  UpdateWindow(Handle());
  RestartAutoLogoutTimer(kDefaultIdleSeconds);
  const CMiddlewareChecker checker;
  SetProgressText(GetLangText(6013, L"Checking middleware version..."));
  ShowProgress(true);
  uint32_t published = 0;
  const CheckFlags result = checker.CheckVersion(published);
  // Hidden before any result is shown, so that it does not stay up beside a message box or the
  // updater.
  ShowProgress(false);
  // Compared as a whole, not as a bit: the update flag together with any other flag counts as a
  // failed check and ends in the warning.
  if (result == CHK_UPDATE_AVAILABLE) return checker.RunUpdater();
  if (result == 0) {
    ShowMessageBox(GetLangText(9115, L"The middleware in this system is up to date."),
                   MB_ICONINFORMATION);
  } else {
    ShowWarning({20060,
                 L"Failed to check middleware version. Please make sure internet "
                 L"connection is available."});
  }
}

void CTokenManagerDlg::OnAbout() {
  RestartAutoLogoutTimer(kDefaultIdleSeconds);
  CAboutDlg().DoModal(Handle());
}

void CTokenManagerDlg::OnTokenInserted(CK_SLOT_ID slot) {
  RelayTokenEvent(WM_TOKEN_INSERTED, slot);
}

void CTokenManagerDlg::OnTokenRemoved(CK_SLOT_ID slot) { RelayTokenEvent(WM_TOKEN_REMOVED, slot); }

// An open box ends as if cancelled, so that the handler that opened it can return.
void CTokenManagerDlg::RelayTokenEvent(UINT message, CK_SLOT_ID slot) {
  // The box is found by its title and told to close before the event is posted. The event then
  // waits in the queue until the handler that opened the box has returned. Posting does not wait
  // for the window, so the caller is not held up by it.
  if (const HWND box = FindWindowW(nullptr, kMessageBoxTitle))
    PostMessageW(box, WM_CLOSE_MESSAGEBOX, 0, 0);
  // Looked up afresh, since the monitor runs on for a while after the window has gone; then
  // nothing is found and the event is dropped.
  if (const HWND main = FindWindowW(kMainWindowClass, nullptr))
    PostMessageW(main, message, slot, 0);
}

}  // namespace zorv::tokdesk
