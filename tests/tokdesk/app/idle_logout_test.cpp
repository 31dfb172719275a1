/*
 * Checks that the token manager logs out by itself after the idle time set in the registry.
 * AutoLogout is written before the application starts, and after the last click the tests only
 * watch for the button to read Login again. One test has two tokens logged in, the other leaves a
 * dialog open.
 */
#include <gtest/gtest.h>

#include "base/registry_key.h"
#include "tests/support/token_fixture.h"
#include "tests/tokdesk/app/token_manager_app.h"
#include "tokdesk/common/product_settings.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using test::TestToken;
using test::TokenSetup;

// Written to AutoLogout as it is by the first test and doubled to 6 by the second.
constexpr DWORD kIdleSeconds = 3;

TEST(IdleLogout, LogsOutEveryLoggedInTokenAndShowsHome) {
  ASSERT_TRUE(RegistryKey::Create(HKEY_LOCAL_MACHINE, desk::kProductKeyPath)
                  .WriteDword(L"AutoLogout", kIdleSeconds));
  const TestToken alpha(TokenSetup{.label = "Alpha"}), beta(TokenSetup{.label = "Beta"});
  const TokenManagerApp app;
  app.AwaitTokens({L"Alpha", L"Beta"});
  app.LogIn(L"12345678");
  app.Control(IDC_LOGIN_BUTTON).AwaitText(L"Logout");
  app.SelectToken(L"Beta");
  // Alpha's login does not carry over to Beta, so each token needs its own.
  app.Control(IDC_LOGIN_BUTTON).AwaitText(L"Login");
  app.LogIn(L"12345678");
  app.Control(IDC_LOGIN_BUTTON).AwaitText(L"Logout");
  app.Control(IDC_CERTIFICATE_BUTTON).Click();
  app.PageWith(IDC_CERT_LIST);

  app.Control(IDC_LOGIN_BUTTON).AwaitText(L"Login");
  EXPECT_TRUE(test::WaitUntil([&] { return !app.FindPageWith(IDC_CERT_LIST); }))
      << "the certificate list stayed";
  // The token that was not shown was logged out as well.
  app.SelectToken(L"Alpha");
  app.Control(IDC_LOGIN_BUTTON).AwaitText(L"Login");
}

TEST(IdleLogout, DoesNotWaitForABoxThatWasLeftOpen) {
  // Long enough to open the box before the time is up.
  ASSERT_TRUE(RegistryKey::Create(HKEY_LOCAL_MACHINE, desk::kProductKeyPath)
                  .WriteDword(L"AutoLogout", 2 * kIdleSeconds));
  const TestToken token(TokenSetup{.label = "Alpha"});
  const TokenManagerApp app;
  app.AwaitTokens({L"Alpha"});
  app.LogIn(L"12345678");
  app.Control(IDC_LOGIN_BUTTON).AwaitText(L"Logout");
  app.Control(IDC_CERTIFICATE_BUTTON).Click();
  app.PageWith(IDC_CERT_LIST);
  app.Control(IDC_ABOUT_LINK).Click();
  const test::WindowDriver about =
      test::WindowDriver::Await({.processId = app.Process().Id(), .control = IDC_VERSION});
  // If the logout came before the box, the rest would pass without having tested the box at all,
  // so the test stops here.
  ASSERT_EQ(app.LoginText(), L"Logout") << "the time was up before the box opened";

  app.Control(IDC_LOGIN_BUTTON).AwaitText(L"Login");
  // The logout has to come while the box is open, and must not close it.
  EXPECT_TRUE(about) << "the box closed by itself";
  about.Close();
  about.AwaitClosed();
  EXPECT_TRUE(test::WaitUntil([&] { return !app.FindPageWith(IDC_CERT_LIST); }))
      << "the certificate list stayed";
}

}  // namespace
}  // namespace zorv::tokdesk
