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
