#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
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

// A dialog's run on a thread of its own. A test that fails while the dialog is open has it
// cancelled at the end, so that the thread can end.
template <typename Result>
class DialogRun {
 public:
  explicit DialogRun(std::function<Result()> run) : future_(std::async(std::launch::async, run)) {}
  DialogRun(DialogRun&&) = default;
  ~DialogRun() {
    if (future_.valid()) CancelDialogsUntil([&] { return IsReady(); });
  }

  Result Get() {
    if (!IsReady(kDeadline)) throw std::runtime_error("the dialog is still open");
    return future_.get();
  }

 private:
  bool IsReady(std::chrono::milliseconds wait = {}) const {
    return future_.wait_for(wait) == std::future_status::ready;
  }

  std::future<Result> future_;
};

// Runs a call on a thread of its own, as an application's thread would make it, waits for the
// dialog that it must show, cancels it, and gives what the call returned with its last error.
template <typename Call>
std::pair<std::invoke_result_t<Call>, DWORD> CancelDialogOf(const WindowQuery& dialog, Call call) {
  using Result = std::pair<std::invoke_result_t<Call>, DWORD>;
  DialogRun<Result> run([&call] {
    auto result = call();
    const DWORD error = GetLastError();
    return Result{std::move(result), error};
  });
  WindowQuery mine = dialog;
  mine.processId = GetCurrentProcessId();
  WindowDriver::Await(mine).Post(WM_COMMAND, IDCANCEL);
  return run.Get();
}

}  // namespace zorv::test
