/*
 * Starts other programs, or this test program again in a child role, and lets the processes wait
 * for each other. StartRole puts the role switch, the role and its arguments on the command line;
 * in the new process RunChildRole looks the role up and turns failed expectations into exit code
 * 1.
 */
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <map>

#include "base/text.h"

namespace zorv::test {
namespace {

constexpr std::string_view kRoleSwitch = "--child-role";

// A local static, because roles register during static initialisation in other source files, whose
// order is not fixed. The keys are views, so the names have to outlive the map.
std::map<std::string_view, ChildRole>& Roles() {
  static std::map<std::string_view, ChildRole> roles;
  return roles;
}

}  // namespace

ChildProcess ChildProcess::Start(const std::filesystem::path& program,
                                 std::wstring_view arguments) {
  // A string of its own, because CreateProcessW may write to the command line.
  std::wstring commandLine = L'"' + program.wstring() + L'"';
  if (!arguments.empty()) commandLine.append(L" ").append(arguments);
  STARTUPINFOW startup{.cb = sizeof startup};
  PROCESS_INFORMATION started;
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &started)) {
    throw std::runtime_error("cannot start " + program.string());
  }
  CloseHandle(started.hThread);
  return ChildProcess(started.hProcess);
}

ChildProcess ChildProcess::StartRole(std::string_view role,
                                     const std::vector<std::string>& arguments) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string line = std::string(kRoleSwitch) + " " + std::string(role);
  for (const std::string& argument : arguments) line += " \"" + argument + '"';
  return Start(self, Utf8ToWide(line));
}

std::optional<DWORD> ChildProcess::Wait(std::chrono::milliseconds deadline) const {
  DWORD exitCode;
  if (WaitForSingleObject(process_.Get(), deadline.count()) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process_.Get(), &exitCode)) {
    return {};
  }
  return exitCode;
}

void ChildProcess::Kill() {
  if (!process_ || !IsRunning()) return;
  TerminateProcess(process_.Get(), 1);
  // Termination is asynchronous, so this waits until the process has really ended.
  EXPECT_TRUE(Wait().has_value());
}

Signal::Signal(const std::string& name)
    : event_(CreateEventA(nullptr, FALSE, FALSE, ("test-signal-" + name).c_str())) {}

bool RegisterChildRole(std::string_view name, ChildRole role) {
  return Roles().emplace(name, role).second;
}

std::optional<int> RunChildRole(int argc, char** argv) {
  if (argc < 3 || argv[1] != kRoleSwitch) return {};
  // An unknown role makes at() throw.
  Roles().at(argv[2])({argv + 3, argv + argc});
  return testing::UnitTest::GetInstance()->Failed() ? 1 : 0;
}

}  // namespace zorv::test
