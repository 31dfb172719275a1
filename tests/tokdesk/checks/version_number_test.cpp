/*
 * Checks the functions behind the health checks and the update without starting the program:
 * reading version numbers, building the updater's command line and rating check results. Most
 * tests are tables with one input and its expected result per row, and the row's input is printed
 * when it fails.
 */
#include "tokdesk/checks/version_number.h"

#include <gtest/gtest.h>

#include "tokdesk/checks/check_results.h"
#include "tokdesk/checks/updater_command.h"
#include "tokdesk/token/token_inventory.h"

namespace zorv::tokdesk {
namespace {

TEST(VersionNumber, PublishedVersionsBecomeEightDigits) {
  const struct {
    std::string_view file;
    std::optional<uint32_t> version;
  } files[] = {
      {"ver=1.0.15.715", 10150715},
      {"ver=1.0.15.715\r\n", 10150715},
      {"ver=1 . 0.15\r\n.715 ", 10150715},
      {"ver=1.0.15.7150", 10157150},
      {"ver=10.1.2.345", 10120345},  // Eight digits as they come.
      {"ver=2.1.3.44", 21030044},    // Fewer are padded part by part.
      {"ver=1.0.00.0001", 10000001},
      {"ver=", std::nullopt},
      {"ver=9.9.99.99999", std::nullopt},
      {"ver=1.0.100.1", std::nullopt},  // A part too wide for its padding.
      {"VER=1.0.15.715", std::nullopt},
      {" ver=1.0.15.715", std::nullopt},
      {"ver=1.0.15", std::nullopt},
      {"ver=1.0.15.7.1", std::nullopt},
      {"ver=1.0..715", std::nullopt},
      {"ver=1.0.15.7a5", std::nullopt},
      {"<html>ver=1.0.15.715</html>", std::nullopt},
  };
  for (const auto& [file, version] : files) EXPECT_EQ(ParseVersionFile(file), version) << file;
}

// Stricter than the published form: a leading blank is refused here. A short number is taken at
// its value, without padding, so 7 stays 7. Nine digits are too many.
TEST(VersionNumber, TheInstalledVersionIsOneToEightDigits) {
  EXPECT_EQ(ParseInstalledVersion(L"10150715"), 10150715u);
  EXPECT_EQ(ParseInstalledVersion(L"7"), 7u);
  for (const wchar_t* garbled : {L"", L"123456789", L"1015x715", L" 10150715", L"-1"})
    EXPECT_FALSE(ParseInstalledVersion(garbled)) << garbled;
}

TEST(UpdaterCommand, SwitchesComeInOrderEachFollowedByABlank) {
  const std::wstring common =
      L"-R \"HKEY_LOCAL_MACHINE\\SOFTWARE\\ZORV-CA\\ZORV-CA Kel Token Manager\" -V 10000000 "
      L"-Dhttps://update.example/m ";
  // The blank at the front ends the uninstaller's value, which may itself contain blanks.
  const std::wstring tail =
      L" -EQK5-4FE7-A218-48BDAE051E2B_ZORV_KEL_CA -Lzorv-ca_kel_updater_1033.lng ";
  // Without a registered uninstaller the one in the installation folder is named, in quotes. A
  // registered string is passed on unchanged, as it may carry arguments of its own that quotes
  // would join to the path.
  EXPECT_EQ(UpdaterCommandLine({L"https://update.example/m", std::nullopt, L"C:\\Kel"}),
            common + L"-U\"C:\\Kel\\uninst.exe\"" + tail);
  EXPECT_EQ(UpdaterCommandLine(
                {L"https://update.example/m", L"C:\\Kel\\uninst.exe _?=C:\\Kel", L"C:\\Kel"}),
            common + L"-UC:\\Kel\\uninst.exe _?=C:\\Kel" + tail);
}

// The worst result decides: missing files together with an update are serious, although an update
// alone is minor. A missing token is no problem on either page. The states 0x8101 and 0x101 differ
// in one bit, and only the one with 0x8000 set is serious.
TEST(HealthLevel, HomeAndToolsRateSomeResultsDifferently) {
  const struct {
    CheckResults results;
    HealthLevel home, tools;
  } cases[] = {
      {{}, HEALTH_NO_PROBLEM, HEALTH_NO_PROBLEM},
      {{.certificates = CHK_NO_CERTIFICATE}, HEALTH_MINOR, HEALTH_NO_PROBLEM},
      {{.tokenState = 0x8101}, HEALTH_SERIOUS, HEALTH_SERIOUS},
      {{.tokenState = 0x101}, HEALTH_NO_PROBLEM, HEALTH_NO_PROBLEM},
      {{.tokenState = CHK_TOKEN_ERROR | CHK_CONTAINER_NO_PUBLIC_KEY}, HEALTH_MINOR, HEALTH_SERIOUS},
      {{.version = CHK_UPDATE_AVAILABLE}, HEALTH_MINOR, HEALTH_MINOR},
      {{.version = CHK_VERSION_FAILED}, HEALTH_NO_PROBLEM, HEALTH_NO_PROBLEM},
      {{.version = CHK_VERSION_EXCEPTION}, HEALTH_NO_PROBLEM, HEALTH_MINOR},
      {{.integrity = CHK_FILES_MISSING, .version = CHK_UPDATE_AVAILABLE},
       HEALTH_SERIOUS,
       HEALTH_SERIOUS},
      {{.pkcs11AndCsp = CHK_NO_TOKEN, .certificates = CHK_NO_TOKEN, .tokenState = CHK_NO_TOKEN},
       HEALTH_NO_PROBLEM,
       HEALTH_NO_PROBLEM},
  };
  for (const auto& [results, home, tools] : cases) {
    // The state and version are printed to tell the rows apart, since both pages are checked for
    // each row.
    EXPECT_EQ(HomeHealthLevel(results), home) << results.tokenState << " " << results.version;
    EXPECT_EQ(ToolsHealthLevel(results), tools) << results.tokenState << " " << results.version;
  }
}

}  // namespace
}  // namespace zorv::tokdesk
