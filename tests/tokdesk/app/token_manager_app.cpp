/*
 * Runs the installed token manager as a separate process and works its window the way a user
 * would, for the tests of the program. The constructor returns only when the window, its list and
 * the end of the start-up are there, and the destructor closes the program if it still runs. In
 * between, the window changes in its own time, so the methods poll for a state instead of reading
 * it once. Most waits record a test failure on timeout and go on, which means that a caller may
 * then hold an empty driver.
 */
#include "tests/tokdesk/app/token_manager_app.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "tokdesk/controls/cert_list_ctrl.h"
#include "tokdesk/controls/message_box.h"
#include "tokdesk/controls/window_names.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {

using test::WindowDriver;

TokenManagerApp::TokenManagerApp(std::wstring_view arguments)
    : process_(test::ChildProcess::Start(test::InstallFolder() / "tokdesk.exe", arguments)) {
  // The process id keeps this from taking the window of another instance, which matters while one
  // instance replaces another.
  window_ = WindowDriver::Await({.className = kMainWindowClass, .processId = process_.Id()});
  const WindowDriver list = Control(kTokenList);
  // The window can exist before its list is filled. With no token the list still gets an entry, so
  // this wait ends in that case too.
  EXPECT_TRUE(test::WaitUntil([&] { return !list.Items().empty(); })) << "no token list";
  // Home hides the progress window once the start has been handled.
  EXPECT_TRUE(test::WaitUntil([] { return !WindowDriver::Find({.title = kProgressTitle}); }));
}

// A test may have ended the program already, through a switch or a second instance; then there is
// no window left to close.
TokenManagerApp::~TokenManagerApp() {
  if (!process_.IsRunning()) return;
  window_.Close();
  EXPECT_TRUE(process_.Wait()) << "the token manager did not close";
}

// The whole list must match, order included. The failure message reads the list again, so it shows
// the state just after the timeout.
void TokenManagerApp::AwaitTokens(const std::vector<std::wstring>& tokens) const {
  const WindowDriver list = Control(kTokenList);
  if (!test::WaitUntil([&] { return list.Items() == tokens; })) {
    ADD_FAILURE() << "the token list shows " << testing::PrintToString(list.Items());
  }
}

// The position in the list is the index to select: with Alpha and Beta listed, Beta gives 1. Of
// equal labels the first is taken. A missing label ends only this method, not the test that called
// it.
void TokenManagerApp::SelectToken(const std::wstring& label) const {
  const std::vector<std::wstring> tokens = Tokens();
  const auto found = std::ranges::find(tokens, label);
  ASSERT_NE(found, tokens.end()) << WideToUtf8(label);
  Control(kTokenList).Select(static_cast<int>(found - tokens.begin()));
  Control(kTokenList).AwaitText(label);
}

// A page is the parent of its controls. A control that sits directly on the main window belongs to
// no page, so it gives an empty driver, as does one that is not found.
WindowDriver TokenManagerApp::FindPageWith(int controlId) const {
  const WindowDriver child = window_.FindControl(controlId);
  return child && child.Parent() != window_ ? child.Parent() : WindowDriver();
}

WindowDriver TokenManagerApp::PageWith(int controlId) const {
  WindowDriver page;
  // The condition assigns as it tests, so the page that ended the wait is the one returned. After
  // a timeout it is still empty.
  EXPECT_TRUE(test::WaitUntil([&] { return static_cast<bool>(page = FindPageWith(controlId)); }))
      << "no page shows control " << controlId;
  return page;
}

// Does not wait for the outcome. A caller that needs the login done waits for the button to read
// Logout; a wrong PIN leaves a message box open.
void TokenManagerApp::LogIn(std::wstring_view pin) const {
  Control(kLoginButton).Click();
  const WindowDriver page = PageWith(IDC_PIN);
  page.Control(IDC_PIN).Type(pin);
  page.Control(IDC_LOGIN_OK).Click();
}

// Needs a token that is not logged in, since it expects the Certificate button to lead to the PIN
// field first.
WindowDriver TokenManagerApp::OpenCertificateList(std::wstring_view pin) const {
  Control(IDC_CERTIFICATE_BUTTON).Click();
  const WindowDriver login = PageWith(IDC_PIN);
  login.Control(IDC_PIN).Type(pin);
  login.Press(VK_RETURN);
  const WindowDriver list = PageWith(IDC_CERT_LIST).Control(IDC_CERT_LIST);
  // The point lies inside the first row, which opens on the click and brings the export button.
  // The look-up after it is made for that button alone, and its result is dropped.
  list.ClickAt(40, 30);
  list.Control(ID_CERT_EXPORT);
  return list;
}

void TokenManagerApp::ExportCertificate(const WindowDriver& list,
                                        const std::filesystem::path& path) const {
  list.Control(ID_CERT_EXPORT).Click();
  // Standard Windows dialogs share this class name, so the process and the OK button narrow the
  // search down.
  const WindowDriver save =
      WindowDriver::Await({.className = L"#32770", .processId = process_.Id(), .control = IDOK});
  save.ControlOfClass(L"Edit").Replace(path.wstring());
  // Wine's dialog takes no posted click on its Save button.
  save.Post(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
            reinterpret_cast<LPARAM>(save.Control(IDOK).Handle()));
  AwaitMessage(L"Export certificate success.");
}

WindowDriver TokenManagerApp::AwaitMessageBox() const {
  return WindowDriver::Await({.title = kMessageBoxTitle, .processId = process_.Id()});
}

// Waits for the box to be gone as well; otherwise the next call could find this same box and
// compare its old text.
void TokenManagerApp::AwaitMessage(std::wstring_view text) const {
  const WindowDriver box = AwaitMessageBox();
  box.Control(desk::CMessageBoxDialog::kMessageId).AwaitText(text);
  box.Press(VK_ESCAPE);
  box.AwaitClosed();
}

std::vector<std::wstring> TokenManagerApp::AwaitProblems(
    const std::vector<std::wstring>& expected) const {
  // A click on Home replaces the page, and with it the list.
  std::vector<std::wstring> problems;
  // A timeout is no failure here. The caller gets the last lines seen and compares them, which
  // gives a message with both lists. The list is looked up anew on each round because its window
  // may have been replaced.
  std::ignore = test::WaitUntil([&] {
    const WindowDriver list = window_.FindControl(IDC_PROBLEM_LIST);
    return list && (problems = list.Items()) == expected;
  });
  return problems;
}

// The colour in the middle of each picture.
int TokenManagerApp::IndicatorImage() const {
  // The order gives the result: a middle of e9 a2 1b is the second entry, so the method returns 1.
  const COLORREF middles[] = {RGB(0xc9, 0x37, 0x2c), RGB(0xe9, 0xa2, 0x1b), RGB(0x1f, 0x8f, 0x55)};
  const COLORREF seen = Control(IDC_HEALTH_INDICATOR).PixelAt(67, 50);
  // The colour must match exactly; anything else, such as a pixel not painted yet, counts as no
  // picture and gives -1.
  const auto found = std::ranges::find(middles, seen);
  return found == std::end(middles) ? -1 : static_cast<int>(found - std::begin(middles));
}

void TokenManagerApp::AwaitIndicator(int image) const {
  if (!test::WaitUntil([&] { return IndicatorImage() == image; }))
    ADD_FAILURE() << "the indicator shows picture " << IndicatorImage() << ", not " << image;
}

}  // namespace zorv::tokdesk
