/*
 * Builds the sound installation that the home page and diagnostic tool tests start from, and lets
 * them change it. The order of the members matters: the server and the token come first, then
 * Prepare writes the settings, embeds the updater and starts regdesk, and only then does app_
 * start the token manager. The version text is read by the server's handler and replaced by the
 * tests, both under versionLock_.
 */
#include "tests/tokdesk/app/health_fixture.h"

#include "tests/tokdesk/app/installation_changes.h"
#include "tokdesk/checks/middleware_checker.h"

namespace zorv::tokdesk {

using test::HttpAnswer;
using test::HttpRequest;

HealthFixture::HealthFixture()
    : versionServer_([this](const HttpRequest&) {
        const std::lock_guard lock(versionLock_);
        return HttpAnswer(200, versionFile_);
      }),
      token_(test::TokenSetup{.label = "Alpha"}),
      prepared_(Prepare()) {
  // Nothing may change before the first Home page has looked.
  const std::wstring sound = L"No problems detected.";
  EXPECT_EQ(app_.AwaitProblems({sound}), std::vector{sound});
}

HealthFixture::~HealthFixture() { ReleaseUpdaters(); }

// Returns a value only so that the initializer of prepared_ can call it before app_ is built;
// failures are reported through the expectations.
bool HealthFixture::Prepare() {
  token_.AddIdentity({.modulusBits = 1024});
  token_.AcceptUserPin();
  const RegistryKey key = ProductKey();
  EXPECT_TRUE(key.WriteText(L"versionFileLink", versionServer_.Url(L"/version.txt")));
  EXPECT_TRUE(key.WriteText(L"updateLink", kUpdateLink));
  EmbedUpdaterStub();
  StartRegdesk();
  return true;
}

void HealthFixture::PublishVersion(const std::string& file) {
  const std::lock_guard lock(versionLock_);
  versionFile_ = file;
}

void HealthFixture::StartRegdesk() {
  regdesk_.emplace(test::ChildProcess::Start(test::InstallFolder() / "regdesk.exe"));
  // Waits with the application's own lookup, so that its next check finds the process too.
  EXPECT_TRUE(test::WaitUntil([] { return CMiddlewareChecker::FindProcess(L"regdesk.exe"); }));
}

// A second regdesk started with -t ends the first. It runs under the same name, so it has to be
// gone itself before the lookup can tell that none is left.
void HealthFixture::StopRegdesk() {
  const test::ChildProcess closer =
      test::ChildProcess::Start(test::InstallFolder() / "regdesk.exe", L"-t");
  EXPECT_TRUE(closer.Wait());
  EXPECT_TRUE(test::WaitUntil([] { return !CMiddlewareChecker::FindProcess(L"regdesk.exe"); }));
  regdesk_.reset();
}

std::wstring HealthFixture::UpdaterArguments() {
  return std::wstring(L"-R \"HKEY_LOCAL_MACHINE\\SOFTWARE\\ZORV-CA\\ZORV-CA Kel Token Manager\" ") +
         L"-V 10000000 -D" + kUpdateLink + L" -U\"" + test::InstallFolder().wstring() +
         L"\\uninst.exe\" -EQK5-4FE7-A218-48BDAE051E2B_ZORV_KEL_CA " +
         L"-Lzorv-ca_kel_updater_1033.lng ";
}

}  // namespace zorv::tokdesk
