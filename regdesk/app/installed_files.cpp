/*
 * Finds the install folder and starts things from it or in the browser. StartInstalledProgram and
 * OpenConfiguredUrl both check that the program's file exists before they hand it to the shell,
 * and an unusable name or argument ends the call without a message.
 */
#include "regdesk/app/installed_files.h"

#include <algorithm>

#include "tokdesk/common/files.h"
#include "tokdesk/common/product_settings.h"
#include "tokdesk/common/shell.h"

#include <shlobj.h>

namespace zorv::regdesk {
namespace {

std::wstring GetInstallDir() {
  // When the product key exists its Path value alone decides, even if empty; the fixed folder
  // under Program Files stands in for a key that is absent.
  if (desk::OpenProductKey()) return desk::ReadProductText(L"Path");
  wchar_t programFiles[MAX_PATH];
  if (!SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE)) return {};
  return programFiles + std::wstring(LR"(\ZORV-CA\ZORV-CA Kel Token Manager)");
}

std::wstring GetIExplorePath() {
  // The key's unnamed default value holds the program's path.
  return RegistryKey::Open(HKEY_LOCAL_MACHINE,
                           LR"(Software\Microsoft\Windows\CurrentVersion\App Paths\IEXPLORE.EXE)")
      .ReadText(nullptr)
      .value_or(L"");
}

// Nothing for a text that could be taken for a switch, or could end the quotes.
std::optional<std::wstring> QuotedArgument(const std::wstring& text) {
  if (text.empty() || text.find_first_of(L"-/ ") == 0 ||
      std::ranges::any_of(text, [](wchar_t c) { return c < L' ' || c == L'"'; })) {
    return {};
  }
  // Backslashes before a quote count in pairs.
  return L'"' + text + text.substr(text.find_last_not_of(L'\\') + 1) + L'"';
}

}  // namespace

std::wstring InstalledFile(std::wstring_view relativePath) {
  std::wstring folder = GetInstallDir();
  // Without this test an empty folder would give "\name", a path from the root of the current
  // drive.
  return folder.empty() ? folder : folder.append(L"\\").append(relativePath);
}

void StartInstalledProgram(const std::wstring& fileName) {
  const std::wstring path = InstalledFile(fileName);
  if (fileName.find_first_of(LR"(\/:)") == fileName.npos && desk::FileExists(path)) {
    desk::RunShellCommand(L"open", path);
  }
}

void OpenConfiguredUrl(const wchar_t* valueName) {
  const std::wstring browser = GetIExplorePath();
  const std::optional<std::wstring> page = QuotedArgument(desk::ReadProductText(valueName));
  if (page && desk::FileExists(browser)) desk::RunShellCommand(L"open", browser, *page);
}

}  // namespace zorv::regdesk
