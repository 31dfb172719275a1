#include <gmock/gmock.h>

#include <fstream>

#include "base/system_library.h"
#include "tests/support/child_process.h"

namespace zorv::test {
namespace {

using RunNoElevated = void(CALLBACK*)(HWND, HINSTANCE, const wchar_t*, int);

// A window of the shell's class in a process of its own, which the library's hook loads into.
CHILD_ROLE(ShellWindow) {
  // Wine shares a library's shared section only with processes that had it loaded before the
  // hook brings it in, as Windows' shell has through its other hooks.
  const UniqueModule library = LoadSystemLibrary(L"tokmod.dll");
  const WNDCLASSW type = {.lpfnWndProc = DefWindowProcW, .lpszClassName = L"Progman"};
  ASSERT_TRUE(RegisterClassW(&type));
  ASSERT_TRUE(CreateWindowExW(0, L"Progman", L"Program Manager", WS_POPUP, 0, 0, 10, 10, nullptr,
                              nullptr, nullptr, nullptr));
  Signal(arguments.at(0)).Set();
  for (MSG message; GetMessageW(&message, nullptr, 0, 0) > 0;) DispatchMessageW(&message);
}

// The library's export, and a program that writes down who started it.
class Elevator : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run) << "tokmod.dll has no eb_RunNoElevated";
    std::filesystem::remove(Report());
    SetEnvironmentVariableW(L"ZORV_STARTED_REPORT", Report().c_str());
  }

  static std::filesystem::path Report() {
    return std::filesystem::temp_directory_path() / "started.txt";
  }
  static std::wstring Program() { return (BuildFolder() / "bin/started_program.exe").wstring(); }

  void Run(const std::wstring& commandLine) const { run(nullptr, nullptr, commandLine.c_str(), 0); }

  // The process that started the program, once it has said so.
  std::optional<DWORD> Starter() const {
    DWORD id = 0;
    if (!WaitUntil([&] { return (std::ifstream(Report()) >> id).good() || id != 0; })) return {};
    return id;
  }

  const UniqueModule library = LoadSystemLibrary(L"tokmod.dll");
  const RunNoElevated run = FindExport<RunNoElevated>(library.Get(), "eb_RunNoElevated");
};

TEST_F(Elevator, TheShellStartsTheProgram) {
  const Signal ready("shell-window");
  ChildProcess shell = ChildProcess::StartRole("ShellWindow", {"shell-window"});
  ASSERT_TRUE(ready.Wait());
  for (int request = 0; request < 2; ++request) {
    std::filesystem::remove(Report());
    Run(Program());
    EXPECT_EQ(Starter(), shell.Id()) << "request " << request;
  }
}

TEST_F(Elevator, WithoutAShellTheProgramStartsHere) {
  Run(Program());
  EXPECT_EQ(Starter(), GetCurrentProcessId());
}

TEST_F(Elevator, APathTooLongForTheRequestStartsNothing) {
  Run(Program() + std::wstring(260, L' '));
  Run(Program());
  EXPECT_EQ(Starter(), GetCurrentProcessId()) << "only the second one";
}

}  // namespace
}  // namespace zorv::test
