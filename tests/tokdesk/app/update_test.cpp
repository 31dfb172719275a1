/*
 * Clicks the program's update link and its fix button and checks when the updater is started, with
 * which arguments, and which message appears when it is not. The tests steer the program from
 * outside, through the published version file and the product's registry values, which it reads
 * again on each click. The starts of the updater are counted over a whole test, so a count of zero
 * is checked before the one start that is expected.
 */
#include <gtest/gtest.h>

#include "tests/tokdesk/app/health_fixture.h"
#include "tests/tokdesk/app/installation_changes.h"
#include "tokdesk/checks/middleware_checker.h"
#include "tokdesk/controls/notify_list_box.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

constexpr wchar_t kUpToDate[] = L"The middleware in this system is up to date.";
constexpr wchar_t kCheckFailed[] =
    L"Failed to check middleware version. Please make sure internet connection is available.";

class UpdateTest : public HealthFixture {
 protected:
  void ClickUpdate() const { app_.Control(IDC_UPDATE_LINK).Click(); }
};

TEST_F(UpdateTest, UpToDateNewerAndUnreachableVersions) {
  // Nothing has been published by the test yet, so the fixture's own version file answers this
  // click.
  ClickUpdate();
  app_.AwaitMessage(kUpToDate);
  // A file without a number, one with three parts instead of four and a web page are all answered
  // like a failed download; none may pass for a version.
  for (const char* garbled : {"ver=", "ver=1.0.15", "<html>error</html>"}) {
    PublishVersion(garbled);
    ClickUpdate();
    app_.AwaitMessage(kCheckFailed);
  }
  // The test runs no server at this address, so the download itself fails.
  ASSERT_TRUE(ProductKey().WriteText(L"versionFileLink", L"http://127.0.0.1:1/version.txt"));
  ClickUpdate();
  app_.AwaitMessage(kCheckFailed);
  // None of the clicks so far may have started the updater; this makes the count of 1 below belong
  // to the newer version.
  EXPECT_TRUE(AwaitUpdaterStarts(0).empty());

  // The link has to lead back to the test's server before a new version can be seen.
  ASSERT_TRUE(ProductKey().WriteText(L"versionFileLink", versionServer_.Url(L"/version.txt")));
  PublishVersion("ver=1.0.00.0002");
  ClickUpdate();
  EXPECT_EQ(AwaitUpdaterStarts(1).at(0).arguments, UpdaterArguments());
  // The updater from the click before is still running, so this one only gives a message and the
  // count stays at 1.
  ClickUpdate();
  app_.AwaitMessage(L"Updater already running.");
  EXPECT_EQ(AwaitUpdaterStarts(1).size(), 1u);
}

TEST_F(UpdateTest, TheUpdaterGetsTheRegisteredUninstallerAndOnlyAPlainWebLink) {
  const RegistryKey uninstall =
      RegistryKey::Create(HKEY_LOCAL_MACHINE,
                          L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                          L"QK5-4FE7-A218-48BDAE051E2B_ZORV_KEL_CA");
  ASSERT_TRUE(uninstall.WriteText(L"UninstallString", L"C:\\Kel\\uninst.exe"));
  // The version must be a newer one, or the program would say that it is up to date and never look
  // at the link.
  PublishVersion("ver=1.0.00.0002");
  // The link goes to the updater without quotes around it, so a blank, a quote or a tab could
  // break up its command line. The second link is well formed but not a web address.
  for (const wchar_t* link : {L"https://update.example/m \"& calc", L"file:///C:/updater.exe",
                              L"https://update.example/\tm"}) {
    ASSERT_TRUE(ProductKey().WriteText(L"updateLink", link));
    ClickUpdate();
    app_.AwaitMessage(L"Failed to update middleware. Please re-install middleware.");
  }
  EXPECT_TRUE(AwaitUpdaterStarts(0).empty());

  // With a plain link in place the same click works, so the refusals above came from the link and
  // not from the uninstaller's entry.
  ASSERT_TRUE(ProductKey().WriteText(L"updateLink", kUpdateLink));
  ClickUpdate();
  const std::wstring install = CMiddlewareChecker::GetInstallPath();
  std::wstring expected = UpdaterArguments();
  // Swaps only the uninstaller's part of the usual arguments. The range runs from -U up to the
  // blank before -E, so that blank stays. The registered string goes in as it is, without quotes,
  // followed by the installation folder.
  expected.replace(expected.find(L"-U"), expected.find(L" -E") - expected.find(L"-U"),
                   L"-UC:\\Kel\\uninst.exe _?=" + install);
  EXPECT_EQ(AwaitUpdaterStarts(1).at(0).arguments, expected);
}

// A build without an updater, and one whose updater cannot run, say that they failed.
TEST(UpdaterLaunch, WithoutAProgramThatRunsTheFixSaysItFailed) {
  // The link is a valid one, so it cannot be the cause of the failure.
  ASSERT_TRUE(ProductKey().WriteText(L"updateLink", L"https://update.zorv-ca.example/m"));
  const std::filesystem::path language = test::InstallFolder() / "lang/regdesk_1033.lng";
  // Moving one installed file away creates the missing-files problem, whose fix is to run the
  // updater.
  ASSERT_TRUE(MoveFileW(language.c_str(), (language.wstring() + L".old").c_str()));
  const std::vector<std::wstring> problems = {
      L"The middleware file(s) is missing. Please re-install the middleware to make sure the ZORV "
      L"token is working properly.",
      L"No token detected. Please plug in token.",
      L"The regdesk component is not running. Please start the component to make sure token "
      L"working properly."};
  const Bytes notAProgram(4096, 0x5A);
  // The run without an updater has to come first, because the embedded one stays in the
  // installation. Each round starts the program anew.
  for (const bool embedded : {false, true}) {
    SCOPED_TRACE(embedded ? "an updater that cannot run" : "no updater");
    if (embedded) EmbedUpdater(notAProgram);
    const TokenManagerApp app;
    EXPECT_EQ(app.AwaitProblems(problems), problems);
    // The missing files are the first of the three problems, so the first fix button is theirs.
    app.PageWith(IDC_PROBLEM_LIST).Control(CNotifyListBox::ID_FIX_NOW_FIRST).Click();
    app.AwaitMessage(L"Failed to update middleware. Please re-install middleware.");
  }
}

}  // namespace
}  // namespace zorv::tokdesk
