/*
 * Checks what the home page says about the installation and the selected token: the problem lines,
 * the indicator, and what the button beside a line does. One table breaks the installation part by
 * part and mends it again, and another selects tokens that were prepared in different states. Each
 * row expects exactly one line, so a problem left over from elsewhere fails it too. The page
 * belongs to another process, so lines and indicators are waited for.
 */
#include <functional>

#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/tokdesk/app/health_fixture.h"
#include "tests/tokdesk/app/installation_changes.h"
#include "tokdesk/common/files.h"
#include "tokdesk/controls/notify_list_box.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using test::TestToken;
using test::TokenSetup;
using test::WindowDriver;

// The values that AwaitIndicator takes. In the tables below, red goes with what is broken,
// stopped, expired or blocked, and amber with what still works but needs attention.
constexpr int kRed = 0, kAmber = 1, kGreen = 2;
const std::wstring kNoProblem = L"No problems detected.";
const std::wstring kMissingFile =
    L"The middleware file(s) is missing. Please re-install the middleware to make sure the ZORV "
    L"token is working properly.";
const std::wstring kRegdeskStopped =
    L"The regdesk component is not running. Please start the component to make sure token "
    L"working properly.";

class HomePageTest : public HealthFixture {
 protected:
  // Clicking the home button makes the page look again, so that a change made behind the
  // application's back can show up.
  std::vector<std::wstring> ShowHome() const {
    app_.Control(IDC_HOME_BUTTON).Click();
    return app_.AwaitProblems({kNoProblem});
  }

  // Rows count from 0 and the button IDs follow on from one another, so row 0 has ID_FIX_NOW_FIRST
  // itself.
  WindowDriver FixNow(int row) const {
    return app_.PageWith(IDC_PROBLEM_LIST).Control(CNotifyListBox::ID_FIX_NOW_FIRST + row);
  }

  // Renaming the file within its folder hides it and keeps it for the way back. MoveFileW fails if
  // the new name is taken, so a move away and a move back have to alternate.
  const std::filesystem::path languageFile_ = test::InstallFolder() / "lang/regdesk_1033.lng";
  const std::filesystem::path movedAway_ = test::InstallFolder() / "lang/regdesk_1033.old";
};

TEST_F(HomePageTest, ASoundInstallationShowsNoProblemAndTheGreenIndicator) {
  EXPECT_EQ(app_.AwaitProblems({kNoProblem}), std::vector{kNoProblem});
  app_.AwaitIndicator(kGreen);
  app_.Window().Screenshot("tokdesk_home_healthy");
}

TEST_F(HomePageTest, EachBrokenPartShowsItsLineAndIndicator) {
  // The lambdas below capture these keys by reference, so they have to stay open until the loop is
  // done.
  const RegistryKey product = ProductKey(), provider = ProviderKey();
  // The rows share one installation, so each mend has to undo its own break completely; otherwise
  // the next row would find two lines where it expects one. An ASSERT that fails inside a lambda
  // leaves only that lambda, and the loop goes on.
  const struct {
    const char* what;
    std::function<void()> breakIt, mend;
    std::wstring line;
    int indicator;
  } breakages[] = {
      {"a missing file", [&] { ASSERT_TRUE(MoveFileW(languageFile_.c_str(), movedAway_.c_str())); },
       [&] { ASSERT_TRUE(MoveFileW(movedAway_.c_str(), languageFile_.c_str())); }, kMissingFile,
       kRed},
      {"a missing registry value", [&] { ASSERT_TRUE(product.DeleteValue(L"LanguageId")); },
       [&] { ASSERT_TRUE(product.WriteText(L"LanguageId", L"1033")); },
       L"The registry information of middleware is corrupted.Please re-install middleware and "
       L"try again.",
       kRed},
      {"a missing provider entry", [&] { ASSERT_TRUE(provider.DeleteValue(L"Type")); },
       [&] { ASSERT_TRUE(provider.WriteDword(L"Type", 1)); },
       L"The CSP component is corrupted.Please reinstall token middleware to solve the problem.",
       kRed},
      {"the tray program stopped", [&] { StopRegdesk(); }, [&] { StartRegdesk(); }, kRegdeskStopped,
       kRed},
      {"a newer version", [&] { PublishVersion("ver=1.0.00.0002"); },
       [&] { PublishVersion("ver=1.0.00.0001"); },
       L"The ZORV middleware in this computer is outdated. It is recommended that you update your "
       L"middleware.",
       kAmber},
  };
  for (const auto& [what, breakIt, mend, line, indicator] : breakages) {
    SCOPED_TRACE(what);
    breakIt();
    app_.Control(IDC_HOME_BUTTON).Click();
    EXPECT_EQ(app_.AwaitProblems({line}), std::vector{line});
    app_.AwaitIndicator(indicator);
    // The page itself confirms the mend, so a part that stays broken is reported under its own
    // name and not under the next row's.
    mend();
    EXPECT_EQ(ShowHome(), std::vector{kNoProblem});
    app_.AwaitIndicator(kGreen);
  }
}

TEST_F(HomePageTest, FixNowStartsTheTrayProgramAndTheUpdater) {
  StopRegdesk();
  app_.Control(IDC_HOME_BUTTON).Click();
  EXPECT_EQ(app_.AwaitProblems({kRegdeskStopped}), std::vector{kRegdeskStopped});
  app_.Window().Screenshot("tokdesk_home_regdesk_stopped");
  FixNow(0).Click();
  app_.AwaitMessage(L"Regdesk component has been started successfully.");
  // The home button is not clicked here: the page has to notice by itself that the tray program is
  // back.
  EXPECT_EQ(app_.AwaitProblems({kNoProblem}), std::vector{kNoProblem});

  // The file stays away from here on, so that the line and its button are still there for the
  // second click below.
  ASSERT_TRUE(MoveFileW(languageFile_.c_str(), movedAway_.c_str()));
  app_.Control(IDC_HOME_BUTTON).Click();
  EXPECT_EQ(app_.AwaitProblems({kMissingFile}), std::vector{kMissingFile});
  FixNow(0).Click();
  const std::vector<UpdaterStart> starts = AwaitUpdaterStarts(1);
  // Guards the index below, and also catches a single click that starts two updaters.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].arguments, UpdaterArguments());
  // A fresh folder of the temporary folder.
  const std::filesystem::path program = starts[0].program;
  EXPECT_EQ(program.filename(), "Updater.exe");
  EXPECT_TRUE(program.parent_path().filename().wstring().starts_with(L"ZORV-Updater-"));
  EXPECT_EQ(program.parent_path().parent_path(),
            std::filesystem::path(desk::TemporaryFolder()).parent_path());

  // It runs still.
  FixNow(0).Click();
  app_.AwaitMessage(L"Updater already running.");
  // The message has come by now, so a start by the second click would be an extra entry. The wait
  // for one start is met at once by the first.
  EXPECT_EQ(AwaitUpdaterStarts(1).size(), 1u);
}

TEST_F(HomePageTest, EachTokenStateShowsItsLine) {
  const auto readyToken = [](const char* label, int daysValid) {
    // Builds a token whose PIN is accepted, so that its certificate's age is the only thing to
    // report. 10 days left counts as expiring soon, -1 is already past, and 365 raises nothing,
    // which leaves room for another fault to show.
    auto token = std::make_unique<TestToken>(TokenSetup{.label = label});
    token->AddIdentity({.modulusBits = 1024, .daysValid = daysValid});
    token->AcceptUserPin();
    return token;
  };
  const auto expiring = readyToken("Expiring", 10), expired = readyToken("Expired", -1),
             locked = readyToken("Locked", 365);
  // Three wrong PINs lock a token that has the default number of tries. The logins are meant to
  // fail, so their results are dropped.
  for (int i = 0; i < 3; ++i) std::ignore = test::TokenSession(locked->slot()).Login("00000000");
  // AcceptUserPin is left out on purpose: without it the token still counts as having the PIN it
  // was initialized with.
  const TestToken unchanged(TokenSetup{.label = "Unchanged"});
  unchanged.AddIdentity({.modulusBits = 1024});
  // A certificate in a container of its own whose value is no certificate at all.
  const auto unreadable = readyToken("Unreadable", 365);
  // The token now holds two sound identities besides the garbled certificate, and the one bad
  // entry still has to be reported.
  const test::Identity identity = unreadable->AddIdentity({.modulusBits = 1024});
  unreadable->AddCertificate(identity.certificateDer, test::Attributes()
                                                          .Value(CKA_VALUE, Bytes(300, 0x30))
                                                          .Text(CKA_ID, "garbled")
                                                          .Text(CKA_CONTAINER_NAME, "garbled"));

  // Unchanged has to stay the last row, because the steps after the loop use the token that is
  // still selected and expect its button to open the page for changing the PIN.
  const struct {
    const wchar_t* token;
    std::wstring line;
    int indicator;
  } states[] = {
      {L"Expiring", L"One or more certificate(s) in the token is/are going to expire soon.",
       kAmber},
      {L"Expired",
       L"One or more of certificate(s) in the token has been expired. It is recommended that you "
       L"should delete expired certificate and enroll a new certificate.",
       kRed},
      {L"Locked", L"The token is blocked due to exceeded maximum user PIN try times.", kRed},
      {L"Unreadable",
       L"Some problem with PKCS11 component. Please re-install middleware and try again.", kRed},
      {L"Unchanged",
       L"The token user pin has not been changed after initialized.Please change the token user "
       L"pin immediately.",
       kAmber},
  };
  // Alpha is the fixture's token and the others follow in the order of their creation, which is
  // not the order of the table.
  app_.AwaitTokens({L"Alpha", L"Expiring", L"Expired", L"Locked", L"Unchanged", L"Unreadable"});
  for (const auto& [label, line, indicator] : states) {
    SCOPED_TRACE(WideToUtf8(label));
    app_.SelectToken(label);
    EXPECT_EQ(app_.AwaitProblems({line}), std::vector{line});
    app_.AwaitIndicator(indicator);
  }
  app_.Window().Screenshot("tokdesk_home_pin_to_change");
  FixNow(0).Click();
  app_.PageWith(IDC_CONFIRM_PIN);
}

}  // namespace
}  // namespace zorv::tokdesk
