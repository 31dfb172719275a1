#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/win32_handles.h"
#include "tests/support/environment.h"

namespace zorv::test {

// Another process of the same installation. It is terminated if it outlives this object.
class ChildProcess {
 public:
  // Any program; `arguments` is the rest of its command line.
  static ChildProcess Start(const std::filesystem::path& program, std::wstring_view arguments = {});

  // This test program again, running a CHILD_ROLE instead of the tests.
  static ChildProcess StartRole(std::string_view role,
                                const std::vector<std::string>& arguments = {});

  ChildProcess(ChildProcess&&) = default;
  ~ChildProcess() { Kill(); }

  DWORD Id() const { return GetProcessId(process_.Get()); }
  bool IsRunning() const { return WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }

  // The exit code; nothing when the deadline passes first.
  [[nodiscard]] std::optional<DWORD> Wait(std::chrono::milliseconds deadline = kDeadline) const;
  void Kill();

 private:
  explicit ChildProcess(HANDLE process) : process_(process) {}

  UniqueHandle process_;
};

// A named event by which the processes of one test pace each other. Each Set releases one Wait.
class Signal {
 public:
  explicit Signal(const std::string& name);

  void Set() const { SetEvent(event_.Get()); }
  [[nodiscard]] bool Wait(std::chrono::milliseconds deadline = kDeadline) const {
    return WaitForSingleObject(event_.Get(), deadline.count()) == WAIT_OBJECT_0;
  }

 private:
  UniqueHandle event_;
};

using ChildRole = void (*)(const std::vector<std::string>& arguments);

bool RegisterChildRole(std::string_view name, ChildRole role);

// For main: the exit code when the command line names a role.
std::optional<int> RunChildRole(int argc, char** argv);

}  // namespace zorv::test

// Defines what a second process does. It may use EXPECT_ and ASSERT_, and exits with 0 when all
// held.
#define CHILD_ROLE(name)                                                                   \
  static void name##Role(const std::vector<std::string>&);                                 \
  static const bool name##Registered = ::zorv::test::RegisterChildRole(#name, name##Role); \
  static void name##Role([[maybe_unused]] const std::vector<std::string>& arguments)
