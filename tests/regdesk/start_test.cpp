#include "base/system_library.h"
#include "base/text.h"
#include "tests/regdesk/tray_fixture.h"
#include "tests/support/openssl_key.h"

// How the tray program starts, and how it ends.
namespace zorv::test {
namespace {

constexpr wchar_t kOtherProvider[] = L"Microsoft Base Cryptographic Provider v1.0";

TEST(CommandLine, OnlyMinusTEndsTheRunningInstanceWhichCleansUp) {
  TestToken token;
  const Identity identity = AddReadyIdentity(token, "Present Holder");
  const OpenSslKey key = OpenSslKey::NewRsa();
  const Bytes foreign = key.Certificate("Foreign Holder"), stale = key.Certificate("Stale Holder");
  AddPersonalEntry(foreign, kOtherProvider, L"foreign");
  AddPersonalEntry(stale, Utf8ToWide(kProviderName), LR"(\\.\Gone\earlier-run)");

  TrayProgram tray;
  ASSERT_TRUE(WaitUntil([&] { return IsPersonal(identity.certificateDer); }));
  for (const wchar_t* arguments : {L"", L"-s", L"-s -s", L"-s -t", L"-t -s", L"-S", L"-T", L"x"}) {
    EXPECT_EQ(TrayProgram::RunAgain(arguments), 0u) << arguments;
    EXPECT_TRUE(tray.IsRunning()) << arguments;
  }
  EXPECT_TRUE(IsPersonal(identity.certificateDer));

  tray.Close();
  EXPECT_FALSE(IsPersonal(identity.certificateDer));
  EXPECT_FALSE(IsPersonal(stale));
  EXPECT_TRUE(IsPersonal(foreign));
  EXPECT_EQ(TrayProgram::RunAgain(L"-t -t"), 0u);
}

TEST(Start, TakesTheTokenLibraryFromTheSystemFolder) {
  // The loader looks in the program's own folder first, and this namesake has none of its tables.
  std::filesystem::copy_file(std::filesystem::path(SystemFolder()) / "msimg32.dll",
                             InstallFolder() / "tokmod.dll");
  TestToken token;
  const Identity identity = AddReadyIdentity(token, "System Holder");
  TrayProgram tray;
  EXPECT_TRUE(WaitUntil([&] { return IsPersonal(identity.certificateDer); }));
}

TEST(Start, EndsWithTheReasonWhenTheTokenLibraryCannotBeUsed) {
  const std::filesystem::path system = SystemFolder(),
                              unusable = BuildFolder() / "bin/unusable_tokmod.dll";
  const struct {
    std::filesystem::path library;
    const wchar_t* failingGetter;
    std::wstring_view shown;
  } cases[] = {
      {system / "msimg32.dll", L"", L"Can not load the PKCS#11 library."},
      {unusable, L"C_GetFunctionList", L"Initialize PKCS#11 library failed. [0x00000002]"},
      {unusable, L"E_GetAuxFunctionList", L"Initialize PKCS#11 library failed. [0x00000005]"},
      // Initialised already, by someone else in the process: not ours to finalise.
      {unusable, L"", L"Initialize PKCS#11 library failed. [0x00000191]"},
  };
  for (const auto& [library, failingGetter, shown] : cases) {
    std::filesystem::remove(system / "tokmod.dll");
    std::filesystem::copy_file(library, system / "tokmod.dll");
    SetEnvironmentVariableW(L"ZORV_FAILING_GETTER", failingGetter);
    const ChildProcess tray = ChildProcess::Start(TrayProgram::Path());
    const WindowDriver box = AwaitMessageBox();
    EXPECT_TRUE(Shows(box, shown)) << WideToUtf8(shown);
    box.Control(IDOK).Click();
    EXPECT_EQ(tray.Wait().value_or(~0ul), 0ul) << WideToUtf8(shown);
    EXPECT_FALSE(FindWindowW(L"ZORV_RegDesk_0000a", nullptr));
  }
}

TEST(Shutdown, IsDoneBeforeTheWindowsSessionEnds) {
  TestToken token;
  const Identity identity = AddReadyIdentity(token, "Leaving Holder");
  TrayProgram tray;
  ASSERT_TRUE(WaitUntil([&] { return IsPersonal(identity.certificateDer); }));

  const WindowDriver window(FindWindowW(L"ZORV_RegDesk_0000a", nullptr));
  EXPECT_TRUE(window.Send(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
  window.Send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  // Windows may end the process as soon as it has answered.
  EXPECT_FALSE(IsPersonal(identity.certificateDer));
  EXPECT_TRUE(WaitUntil([&] { return !tray.IsRunning(); }));
}

}  // namespace
}  // namespace zorv::test
