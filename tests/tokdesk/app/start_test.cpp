/*
 * Checks how the token manager starts, hands over to a running instance and ends, and what its
 * window shows first. Most tests start it through TokenManagerApp, whose constructor waits for the
 * window; short-lived second starts use ChildProcess directly and are judged by their exit code
 * and by the main windows that remain.
 */
#include <gtest/gtest.h>

#include "tests/support/token_fixture.h"
#include "tests/tokdesk/app/token_manager_app.h"
#include "tokdesk/controls/window_names.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using test::ChildProcess;
using test::WindowDriver;

// Searches by class alone, without a process id, so a window of any instance counts.
std::vector<WindowDriver> MainWindows() {
  return WindowDriver::FindAll({.className = kMainWindowClass});
}

TEST(TokenManagerStart, WithoutATokenShowsNoTokenAndDisablesTheTokenButtons) {
  const TokenManagerApp app;
  // Without a token the list is not empty but holds this one entry, which is also the selected
  // one.
  EXPECT_EQ(app.Tokens(), std::vector<std::wstring>{L"No Token"});
  EXPECT_EQ(app.SelectedToken(), L"No Token");
  // These three need a token to work on; the ones in the next loop stay usable without one.
  for (const int id : {IDC_LOGIN_BUTTON, IDC_CERTIFICATE_BUTTON, IDC_MANAGE_TOKEN_BUTTON})
    EXPECT_FALSE(app.Control(id).IsEnabled()) << id;
  for (const int id : {IDC_HOME_BUTTON, IDC_TOOLS_BUTTON, IDC_CONFIGURATION_BUTTON, IDC_ABOUT_LINK})
    EXPECT_TRUE(app.Control(id).IsEnabled()) << id;
  app.Window().Screenshot("tokdesk_no_token");
}

TEST(TokenManagerStart, ASecondStartLeavesOneWindowAndDashTEndsTheFirst) {
  const TokenManagerApp app;
  for (const wchar_t* arguments : {L"", L"tokdesk.exe"}) {
    // Not even an argument that repeats the program's name counts as a switch.
    const ChildProcess second =
        ChildProcess::Start(test::InstallFolder() / "tokdesk.exe", arguments);
    EXPECT_EQ(second.Wait(), 0u);
    // Comparing with the first window, not just counting, shows that the running instance stayed
    // and was not replaced.
    EXPECT_EQ(MainWindows(), std::vector{app.Window()});
  }
  const ChildProcess closer = ChildProcess::Start(test::InstallFolder() / "tokdesk.exe", L"-T");
  EXPECT_EQ(closer.Wait(), 0u);
  // The first instance ends by itself with code 0, so the destructor of app finds it gone and has
  // nothing to close.
  EXPECT_EQ(app.Process().Wait(), 0u);
  EXPECT_TRUE(MainWindows().empty());
}

// The switch is given in small letters here and as a capital in the test before, so both forms are
// covered. With nobody to close, it must not open a window of its own.
TEST(TokenManagerStart, DashTWithoutAnInstanceOnlyEnds) {
  const ChildProcess closer = ChildProcess::Start(test::InstallFolder() / "tokdesk.exe", L"-t");
  EXPECT_EQ(closer.Wait(), 0u);
  EXPECT_TRUE(MainWindows().empty());
}

// The stored number is split into 1, 0, 00 and 0001 for display, zeros included.
TEST(TokenManagerStart, AboutShowsTheInstalledVersion) {
  const TokenManagerApp app;
  app.Control(IDC_ABOUT_LINK).Click();
  const WindowDriver about =
      WindowDriver::Await({.processId = app.Process().Id(), .control = IDC_VERSION});
  // The installation's Version is 10000001.
  about.Control(IDC_VERSION).AwaitText(L"V 1.0.00.0001");
  about.Screenshot("tokdesk_about");
  about.Control(IDC_ABOUT_CLOSE).Click();
  about.AwaitClosed();
}

TEST(TokenManagerStart, TakingOverElevatedReplacesTheRunningInstance) {
  const TokenManagerApp first;
  // The constructor waits for a window of its own process, so the new instance is up before the
  // old one is checked.
  const TokenManagerApp second(L"-invokeAdminPrivilege");
  EXPECT_EQ(first.Process().Wait(), 0u);
  EXPECT_EQ(MainWindows(), std::vector{second.Window()});
}

TEST(TokenManagerStart, LibrariesBesideTheProgramAreNeverLoaded) {
  // The files carry library names but no library content, and lie in the program's folder before
  // it starts, where a load by bare name could pick them up.
  for (const char* decoy : {"tokmod.dll", "cryptui.dll"})
    test::WriteWholeFile(test::InstallFolder() / decoy, AsBytes("MZ not a library"));
  const test::TestToken token(test::TokenSetup{.label = "Alpha"});
  const TokenManagerApp app;
  // Seeing the label proves more than a start would: the program reached the token with the decoys
  // in place.
  app.AwaitTokens({L"Alpha"});
}

// Walks through the pages and saves a picture of each. PageWith comes before the pictures of the
// new pages because a click returns before the page has to be there; without the wait, the picture
// could show the previous page.
TEST(TokenManagerStart, EveryPageFitsItsPlace) {
  const test::TestToken token(test::TokenSetup{.label = "Alpha"});
  const TokenManagerApp app;
  app.AwaitTokens({L"Alpha"});
  app.Window().Screenshot("tokdesk_home");
  app.Control(IDC_TOOLS_BUTTON).Click();
  app.PageWith(IDC_DIAGNOSE_BUTTON);
  app.Window().Screenshot("tokdesk_tools");
  app.Control(IDC_CONFIGURATION_BUTTON).Click();
  app.PageWith(IDC_PROXY_ADDRESS);
  app.Window().Screenshot("tokdesk_configuration");
  app.Control(IDC_LOGIN_BUTTON).Click();
  const WindowDriver page = app.PageWith(IDC_PIN);
  // A wrong PIN on purpose, to get the refusal box into the picture.
  page.Control(IDC_PIN).Type(L"00000000");
  page.Control(IDC_LOGIN_OK).Click();
  const WindowDriver box = app.AwaitMessageBox();
  app.Window().Screenshot("tokdesk_login_refused");
  box.Press(VK_ESCAPE);
  box.AwaitClosed();
}

}  // namespace
}  // namespace zorv::tokdesk
