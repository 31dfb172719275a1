#pragma once

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/win32_handles.h"
#include "tests/support/child_process.h"
#include "tests/support/token_fixture.h"
#include "tests/support/window_driver.h"

// The installed tray program, driven from outside as a user and the shell would.
namespace zorv::test {

inline constexpr char kProviderName[] = "ZORV-CA Kel PKI Token CSP v1.0";

// One certificate of a store of the current user, as another program finds it.
struct StoreEntry {
  Bytes der;
  // Empty without key-provider information.
  std::wstring provider, container;
  DWORD keySpec = 0;
};

// Read afresh from the registry each time.
std::vector<StoreEntry> Entries(const wchar_t* storeName);
std::optional<StoreEntry> FindEntry(const wchar_t* storeName, ByteView der);
bool IsPersonal(ByteView der);
// Puts a certificate into "MY", naming a key of that provider and container.
void AddPersonalEntry(ByteView der, const std::wstring& provider, const std::wstring& container);

// An identity of 1024 bits, on a token that no longer asks for a new user PIN.
Identity AddReadyIdentity(const TestToken& token, const std::string& name);

class TrayProgram {
 public:
  static std::filesystem::path Path();

  // Returns once its main window exists, by when the tokens present are registered.
  TrayProgram();
  ~TrayProgram();

  // Starts another instance with these words, and waits for it to end.
  static DWORD RunAgain(std::wstring_view arguments);

  bool IsRunning() const { return process_.IsRunning(); }
  // "-t", and waits for this instance to end well.
  void Close();

 private:
  ChildProcess process_;
};

// The tray program's boxes and dialogs.
WindowDriver AwaitMessageBox();
WindowDriver AwaitChangePinDialog();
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
  // Waits for a balloon whose text contains `text`.
  testing::AssertionResult AwaitBalloon(std::wstring_view text) const;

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
