#include <gtest/gtest.h>

#include "tests/tokdesk/app/health_fixture.h"
#include "tests/tokdesk/app/installation_changes.h"
#include "tokdesk/checks/middleware_checker.h"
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
  ClickUpdate();
  app_.AwaitMessage(kUpToDate);
  for (const char* garbled : {"ver=", "ver=1.0.15", "<html>error</html>"}) {
    PublishVersion(garbled);
    ClickUpdate();
    app_.AwaitMessage(kCheckFailed);
  }
  ASSERT_TRUE(ProductKey().WriteText(L"versionFileLink", L"http://127.0.0.1:1/version.txt"));
  ClickUpdate();
  app_.AwaitMessage(kCheckFailed);
  EXPECT_TRUE(AwaitUpdaterStarts(0).empty());

  ASSERT_TRUE(ProductKey().WriteText(L"versionFileLink", versionServer_.Url(L"/version.txt")));
  PublishVersion("ver=1.0.00.0002");
  ClickUpdate();
  EXPECT_EQ(AwaitUpdaterStarts(1).at(0).arguments, UpdaterArguments());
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
  PublishVersion("ver=1.0.00.0002");
  for (const wchar_t* link : {L"https://update.example/m \"& calc", L"file:///C:/updater.exe",
                              L"https://update.example/\tm"}) {
    ASSERT_TRUE(ProductKey().WriteText(L"updateLink", link));
    ClickUpdate();
    app_.AwaitMessage(L"Failed to update middleware. Please re-install middleware.");
  }
  EXPECT_TRUE(AwaitUpdaterStarts(0).empty());

  ASSERT_TRUE(ProductKey().WriteText(L"updateLink", kUpdateLink));
  ClickUpdate();
  const std::wstring install = CMiddlewareChecker::GetInstallPath();
  std::wstring expected = UpdaterArguments();
  expected.replace(expected.find(L"-U"), expected.find(L" -E") - expected.find(L"-U"),
                   L"-UC:\\Kel\\uninst.exe _?=" + install);
  EXPECT_EQ(AwaitUpdaterStarts(1).at(0).arguments, expected);
}

}  // namespace
}  // namespace zorv::tokdesk
