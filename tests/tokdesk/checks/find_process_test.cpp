#include <filesystem>

#include <gtest/gtest.h>

#include "tokdesk/checks/middleware_checker.h"

namespace zorv::tokdesk {
namespace {

// Windows file names ignore letter case, and so does the tray program's check.
TEST(FindProcess, ANameIsFoundWhateverItsLetterCase) {
  wchar_t path[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  std::wstring name = std::filesystem::path(path).filename().wstring();
  EXPECT_EQ(CMiddlewareChecker::FindProcess(name), GetCurrentProcessId());
  for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
  EXPECT_EQ(CMiddlewareChecker::FindProcess(name), GetCurrentProcessId());
  EXPECT_EQ(CMiddlewareChecker::FindProcess(L"no-such-program.exe"), 0u);
}

}  // namespace
}  // namespace zorv::tokdesk
