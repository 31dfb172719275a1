#pragma once

#include <future>
#include <type_traits>
#include <utility>

#include "tests/support/window_driver.h"

// The dialogs that the library shows for a provider's caller, and a way to answer them from a
// test's thread.
namespace zorv::test {

inline constexpr wchar_t kLoginTitle[] = L"Verify User PIN";
inline constexpr wchar_t kChangeTitle[] = L"Change User PIN";
inline constexpr wchar_t kMessageTitle[] = L"Initial Password Verfication";
inline constexpr wchar_t kSelectTitle[] = L"Select USBKey";

// Their controls.
enum : int {
  kPinField = 1000,
  kLoginButton = 2000,
  kCancelButton = 2001,
  kKeyboardBox = 2003,
  kChangePinButton = 2008,
  kOldPin = 1017,
  kNewPin = 1029,
  kConfirmPin = 1030,
  kStrengthBox = 1096,
  kStrengthLow = 1092,
  kStrengthMedium = 1093,
  kStrengthHigh = 1094,
};

// Cancels every dialog of this process until the condition holds.
void CancelDialogsUntil(const std::function<bool()>& condition);

// Runs a call on a thread of its own, as an application's thread would make it, waits for the
// dialog that it must show, cancels it, and gives what the call returned with its last error.
template <typename Call>
std::pair<std::invoke_result_t<Call>, DWORD> CancelDialogOf(const WindowQuery& dialog, Call call) {
  auto run = std::async(std::launch::async, [&call] {
    auto result = call();
    const DWORD error = GetLastError();
    return std::pair{std::move(result), error};
  });
  const auto finish = [&run] {
    CancelDialogsUntil(
        [&run] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  };
  WindowQuery mine = dialog;
  mine.processId = GetCurrentProcessId();
  try {
    WindowDriver::Await(mine).Post(WM_COMMAND, IDCANCEL);
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return run.get();
}

}  // namespace zorv::test
