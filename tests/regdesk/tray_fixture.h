#pragma once

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/win32_handles.h"
#include "tests/regdesk/tray_program.h"
#include "tests/support/token_fixture.h"
#include "tests/support/window_driver.h"

// The installed tray program, driven from outside as a user and the shell would.
namespace zorv::test {

// An identity of 1024 bits, on a token that no longer asks for a new user PIN.
Identity AddReadyIdentity(const TestToken& token, const std::string& name);

// The tray program's boxes and dialogs.
WindowDriver AwaitMessageBox();
// Whether every message box of the tray program has gone within the usual wait.
bool AwaitNoMessageBox();
WindowDriver AwaitChangePinDialog();
// Answers Yes to the prompt to change a user PIN that is still to be changed, and gives the
// dialog that follows.
WindowDriver AcceptPinPrompt();
// Fills the change-PIN dialog's three fields and clicks OK; then answers the box that follows, and
// gives what it said.
std::vector<std::wstring> SubmitPinChange(const WindowDriver& dialog, std::wstring_view oldPin,
                                          std::wstring_view newPin);
// Whether one of the texts, or of the window's texts, contains `text`.
bool Contains(const std::vector<std::wstring>& texts, std::wstring_view text);
bool Shows(const WindowDriver& window, std::wstring_view text);

}  // namespace zorv::test

namespace zorv::test {

// What a program asked of the notification area.
struct TrayRequest {
  DWORD mode;  // NIM_ADD, NIM_MODIFY or NIM_DELETE
  UINT id, flags;
  std::wstring tip, balloon;
};

// Plays the shell's notification area, whose window Wine's Shell_NotifyIconW looks for, on a
// thread of its own. Make it before the program that it is to hear.
class NotificationArea {
 public:
  NotificationArea();
  ~NotificationArea();

  std::vector<TrayRequest> Requests() const;
  // How many balloons so far have shown a text that contains `text`.
  size_t CountBalloons(std::wstring_view text) const;
  // Waits until `count` balloons in all have shown a text that contains `text`.
  testing::AssertionResult AwaitBalloon(std::wstring_view text, size_t count = 1) const;

  // The next balloon that contains `text` keeps the thread that asks for it waiting in
  // Shell_NotifyIconW until Release, while the program's other threads are still heard.
  void HoldBalloon(std::wstring_view text);
  testing::AssertionResult AwaitHeld() const;
  void Release() const { SetEvent(release_.Get()); }

 private:
  static LRESULT CALLBACK Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Run(HANDLE ready);
  // Whether to hold this request; the hold is then spent.
  bool Holds(const TrayRequest& request);
  void HoldUntilReleased();

  mutable std::mutex mutex_;
  std::vector<TrayRequest> requests_;
  std::optional<std::wstring> hold_;
  bool held_ = false;
  UniqueHandle release_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  DWORD threadId_ = 0;
  std::thread thread_;
};

}  // namespace zorv::test
