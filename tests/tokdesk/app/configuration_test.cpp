#include <gtest/gtest.h>

#include "tests/support/http_server.h"
#include "tests/support/token_fixture.h"
#include "tests/tokdesk/app/installation_changes.h"
#include "tests/tokdesk/app/token_manager_app.h"
#include "tokdesk/common/product_settings.h"
#include "tokdesk/common/proxy_settings.h"
#include "tokdesk/controls/message_box.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using test::HttpAnswer;
using test::HttpRequest;
using test::WindowDriver;

TEST(Configuration, TakingOverElevatedStaysOnConfigurationWithAToken) {
  const test::TestToken token(test::TokenSetup{.label = "Alpha"});
  const TokenManagerApp first;
  const TokenManagerApp second(L"-invokeAdminPrivilege");
  EXPECT_EQ(first.Process().Wait(), 0u);
  second.AwaitTokens({L"Alpha"});
  const WindowDriver page = second.PageWith(IDC_PROXY_ADDRESS);
  // Watched for four of the slot monitor's rounds, in which a late Home would replace the page.
  EXPECT_FALSE(test::WaitUntil([&] { return !page || second.FindPageWith(IDC_PROBLEM_LIST); },
                               std::chrono::milliseconds(2000)));
}

TEST(Configuration, SettingsReachTheRegistryAndTheVersionCheckGoesThroughTheProxy) {
  const test::HttpServer proxy([](HttpRequest request) {
    return request.headers.contains("proxy-authorization")
               ? HttpAnswer(200, "ver=1.0.00.0001")
               : HttpAnswer(407, "", "Proxy-Authenticate: Basic realm=\"office\"\r\n");
  });
  const RegistryKey key = ProductKey();
  const TokenManagerApp app;
  app.Control(IDC_CONFIGURATION_BUTTON).Click();
  const WindowDriver page = app.PageWith(IDC_PROXY_ADDRESS);
  page.Control(IDC_REMINDER_DAYS).Replace(L"45");
  page.Control(IDC_PROXY_BOX).Click();
  page.Control(IDC_PROXY_ADDRESS).Type(L"127.0.0.1");
  page.Control(IDC_PROXY_PORT).Type(L"70000");
  page.Control(IDC_PROXY_PORT).AwaitText(L"65535");
  EXPECT_TRUE(test::WaitUntil([&] { return key.ReadDword(L"ProxyPort") == 65535u; }));
  page.Control(IDC_PROXY_PORT).Replace(std::to_wstring(proxy.Port()));
  page.Control(IDC_PROXY_AUTHENTICATE).Click();
  page.Control(IDC_PROXY_USER).Type(L"ann");
  const std::wstring password = L"s\u00e9cret-16-bytes";  // 16 bytes as UTF-8.
  page.Control(IDC_PROXY_PASSWORD).Type(password);
  page.Control(IDC_WEBSITE_BOX).Click();
  page.Control(IDC_WEBSITE_URL).Type(L"https://www.zorv-ca.example/");

  const std::wstring stored = desk::EncodeProxyPassword(password);
  EXPECT_EQ(stored.size(), 32u);
  EXPECT_TRUE(test::WaitUntil([&] {
    return key.ReadText(L"ProxyPW") == stored &&
           key.ReadText(L"http") == L"https://www.zorv-ca.example/";
  })) << "ProxyPW is "
      << testing::PrintToString(key.ReadText(L"ProxyPW"));
  app.Window().Screenshot("tokdesk_configuration_filled");
  EXPECT_EQ(key.ReadDword(L"CertReminder"), 45u);
  EXPECT_EQ(key.ReadText(L"ProxyAddr"), L"127.0.0.1");
  EXPECT_EQ(key.ReadDword(L"ProxyPort"), proxy.Port());
  EXPECT_EQ(key.ReadText(L"ProxyUserName"), L"ann");
  EXPECT_EQ(stored, desk::EncodeProxyPassword(password));

  ASSERT_TRUE(key.WriteText(L"versionFileLink", L"http://versions.zorv-ca.example/version.txt"));
  app.Control(IDC_UPDATE_LINK).Click();
  app.AwaitMessage(L"The middleware in this system is up to date.");
  ASSERT_FALSE(proxy.Requests().empty());
  // WinINet names the port.
  EXPECT_EQ(proxy.Requests().back().target, "http://versions.zorv-ca.example:80/version.txt");

  // Back on the page, the password shows as typed. Home is awaited, so that the page found next
  // is the new one and not the old one on its way out.
  app.Control(IDC_HOME_BUTTON).Click();
  app.PageWith(IDC_PROBLEM_LIST);
  app.Control(IDC_CONFIGURATION_BUTTON).Click();
  const WindowDriver again = app.PageWith(IDC_PROXY_ADDRESS);
  again.Control(IDC_PROXY_USER).AwaitText(L"ann");
  again.Control(IDC_PROXY_PASSWORD).AwaitText(password);
}

TEST(Configuration, CredentialsThatWereNotEditedStayUntilTheProxyIsSwitchedOff) {
  const RegistryKey key = ProductKey();
  ASSERT_TRUE(key.WriteText(L"ProxyAddr", L"proxy.example"));
  ASSERT_TRUE(key.WriteDword(L"ProxyPort", 8080));
  ASSERT_TRUE(key.WriteText(L"ProxyUserName", L"ann"));
  ASSERT_TRUE(key.WriteText(L"ProxyPW", L"ABC"));  // Not a password this program can read.
  const TokenManagerApp app;
  app.Control(IDC_CONFIGURATION_BUTTON).Click();
  const WindowDriver page = app.PageWith(IDC_PROXY_ADDRESS);
  page.Control(IDC_PROXY_PORT).AwaitText(L"8080");
  EXPECT_FALSE(page.Control(IDC_PROXY_AUTHENTICATE).IsChecked());
  EXPECT_EQ(page.Control(IDC_PROXY_USER).Text(), L"");

  page.Control(IDC_PROXY_ADDRESS).Replace(L"proxy2.example");
  EXPECT_TRUE(test::WaitUntil([&] { return key.ReadText(L"ProxyAddr") == L"proxy2.example"; }));
  EXPECT_EQ(key.ReadText(L"ProxyUserName"), L"ann");
  EXPECT_EQ(key.ReadText(L"ProxyPW"), L"ABC");

  page.Control(IDC_PROXY_BOX).Click();
  EXPECT_TRUE(test::WaitUntil([&] { return key.ReadDword(L"ProxyPort") == 0xFFFFFFFFu; }));
  EXPECT_EQ(key.ReadText(L"ProxyAddr"), L"");
  EXPECT_EQ(key.ReadText(L"ProxyUserName"), L"");
  EXPECT_EQ(key.ReadText(L"ProxyPW"), L"");
  EXPECT_FALSE(WindowDriver::Find({.title = kMessageBoxTitle}));
}

TEST(Configuration, AProxyWithoutAPortIsShownOffWithPortZero) {
  const RegistryKey key = ProductKey();
  ASSERT_TRUE(key.WriteText(L"ProxyAddr", L"proxy.example"));
  ASSERT_TRUE(key.DeleteValue(L"ProxyPort"));
  const TokenManagerApp app;
  app.Control(IDC_CONFIGURATION_BUTTON).Click();
  const WindowDriver page = app.PageWith(IDC_PROXY_ADDRESS);
  page.Control(IDC_PROXY_PORT).AwaitText(L"0");
  EXPECT_EQ(page.Control(IDC_PROXY_ADDRESS).Text(), L"proxy.example");
  EXPECT_FALSE(page.Control(IDC_PROXY_ADDRESS).IsEnabled());
  EXPECT_FALSE(page.Control(IDC_PROXY_PORT).IsEnabled());
  EXPECT_FALSE(page.Control(IDC_PROXY_AUTHENTICATE).IsEnabled());
}

TEST(Configuration, TabSkipsTheFieldsThatAreSwitchedOff) {
  const TokenManagerApp app;
  app.Control(IDC_CONFIGURATION_BUTTON).Click();
  const WindowDriver page = app.PageWith(IDC_PROXY_ADDRESS);
  // The installation's reminder goes off, the proxy comes on without credentials, and the website
  // stays off.
  page.Control(IDC_REMINDER_DAYS).AwaitEnabled();
  page.Control(IDC_REMINDER_BOX).Click();
  page.Control(IDC_REMINDER_DAYS).AwaitEnabled(false);
  page.Control(IDC_PROXY_BOX).Click();
  page.Control(IDC_PROXY_ADDRESS).Click();
  ASSERT_TRUE(test::WaitUntil([&] { return page.FocusedId() == IDC_PROXY_ADDRESS; }));
  for (const int next : {IDC_PROXY_PORT, IDC_PROXY_AUTHENTICATE, IDC_WEBSITE_BOX, IDC_REMINDER_BOX,
                         IDC_PROXY_BOX, IDC_PROXY_ADDRESS}) {
    page.Press(VK_TAB);
    EXPECT_TRUE(test::WaitUntil([&] { return page.FocusedId() == next; }))
        << "Tab led to " << page.FocusedId() << ", not " << next;
  }
}

TEST(Configuration, AChangeThatCannotBeSavedSaysSoOnce) {
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, desk::kProductKeyPath), ERROR_SUCCESS);
  const TokenManagerApp app;
  app.Control(IDC_CONFIGURATION_BUTTON).Click();
  const WindowDriver page = app.PageWith(IDC_PROXY_ADDRESS);
  const std::wstring failed =
      L"Failed to save configuration. \nPlease make sure middleware is installed and run token "
      L"manager as administrator privilege.";
  // Switching the proxy off empties four fields as well.
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    page.Control(IDC_PROXY_BOX).Click();
    app.AwaitMessage(failed);
    EXPECT_EQ(page.Control(IDC_PROXY_ADDRESS).IsEnabled(), on);
    EXPECT_FALSE(test::WaitUntil(
        [&] { return static_cast<bool>(WindowDriver::Find({.title = kMessageBoxTitle})); },
        std::chrono::milliseconds(1000)));
  }
}

}  // namespace
}  // namespace zorv::tokdesk
