#include <gtest/gtest.h>

#include "tests/support/token_fixture.h"
#include "tests/tokdesk/app/token_manager_app.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using test::TestToken;
using test::TokenSetup;
using test::WindowDriver;

// A formatted token, pulled again so that the program sees it arrive with its label.
struct PulledToken : TestToken {
  explicit PulledToken(std::string label) : TestToken(TokenSetup{.label = std::move(label)}) {
    Remove();
  }
};

void ExpectTokenButtonsEnabled(const TokenManagerApp& app, bool enabled) {
  for (const int id : {IDC_LOGIN_BUTTON, IDC_CERTIFICATE_BUTTON, IDC_MANAGE_TOKEN_BUTTON})
    app.Control(id).AwaitEnabled(enabled);
}

TEST(TokenEvents, TwoTokensAreListedAsTheyArriveAndLeave) {
  PulledToken alpha("Alpha"), beta("Beta");
  const TokenManagerApp app;
  alpha.Insert();
  app.AwaitTokens({L"Alpha"});
  EXPECT_EQ(app.SelectedToken(), L"Alpha");
  ExpectTokenButtonsEnabled(app, true);

  beta.Insert();
  app.AwaitTokens({L"Alpha", L"Beta"});
  EXPECT_EQ(app.SelectedToken(), L"Alpha") << "a second token keeps the first one chosen";

  alpha.Remove();
  app.AwaitTokens({L"Beta"});
  EXPECT_EQ(app.SelectedToken(), L"Beta");
  beta.Remove();
  app.AwaitTokens({L"No Token"});
  ExpectTokenButtonsEnabled(app, false);
  EXPECT_EQ(app.LoginText(), L"Login");
}

TEST(TokenEvents, TokensPresentAtTheStartAreListedOnce) {
  const TestToken alpha(TokenSetup{.label = "Alpha"}), beta(TokenSetup{.label = "Beta"});
  const TokenManagerApp app;
  app.AwaitTokens({L"Alpha", L"Beta"});
  // The library replays their insertions to the monitor; those change nothing.
  app.Control(IDC_LOGIN_BUTTON).Click();
  app.PageWith(IDC_PIN);
  EXPECT_FALSE(test::WaitUntil([&] { return !app.FindPageWith(IDC_PIN); }, std::chrono::seconds(3)))
      << "a replayed insertion showed Home";
  app.AwaitTokens({L"Alpha", L"Beta"});
}

TEST(TokenEvents, AnOpenMessageBoxClosesAndTheListFollowsTheTokens) {
  PulledToken alpha("Alpha"), beta("Beta");
  const TokenManagerApp app;
  alpha.Insert();
  app.AwaitTokens({L"Alpha"});
  const auto openWarning = [&] {
    app.Control(IDC_LOGIN_BUTTON).Click();
    const WindowDriver page = app.PageWith(IDC_PIN);
    page.Control(IDC_PIN).Type(L"00000000");
    page.Control(IDC_LOGIN_OK).Click();
    return app.AwaitMessageBox();
  };

  const WindowDriver first = openWarning();
  beta.Insert();
  first.AwaitClosed();
  app.AwaitTokens({L"Alpha", L"Beta"});
  // The insertion shows Home after the list: a Login page still open would take the next PIN and
  // then go, leaving its OK button disabled.
  ASSERT_TRUE(test::WaitUntil([&] { return !app.FindPageWith(IDC_PIN); }));

  // Pulling the token that the page works on, while its box is open, leaves the page alone
  // until the box has gone; then Home shows the other token.
  const WindowDriver second = openWarning();
  alpha.Remove();
  second.AwaitClosed();
  app.AwaitTokens({L"Beta"});
  EXPECT_TRUE(test::WaitUntil([&] { return !app.FindPageWith(IDC_PIN); }));
  EXPECT_TRUE(app.Process().IsRunning());
}

TEST(TokenEvents, AQuickSwapInOneReaderForgetsTheOldLogin) {
  PulledToken gamma("Gamma");
  TestToken alpha(TokenSetup{.label = "Alpha"});
  const TokenManagerApp app;
  app.AwaitTokens({L"Alpha"});
  app.LogIn(L"12345678");
  app.Control(IDC_LOGIN_BUTTON).AwaitText(L"Logout");

  alpha.reader().Insert(gamma.card());
  app.AwaitTokens({L"Gamma"});
  app.Control(IDC_LOGIN_BUTTON).AwaitText(L"Login");
}

TEST(TokenEvents, AStoppedSmartCardServiceEmptiesTheList) {
  const TestToken alpha(TokenSetup{.label = "Alpha"});
  const TokenManagerApp app;
  app.AwaitTokens({L"Alpha"});
  test::StopSmartCardService();
  app.AwaitTokens({L"No Token"});
  ExpectTokenButtonsEnabled(app, false);
  test::StartSmartCardService();
}

}  // namespace
}  // namespace zorv::tokdesk
