#include "base/text.h"
#include "tokdesk/app/main_window.h"
#include "tokdesk/common/language_table.h"
#include "tokdesk/common/product_settings.h"
#include "tokdesk/common/token_library.h"
#include "tokdesk/controls/progress_window.h"
#include "tokdesk/controls/window_names.h"
#include "winkit/dialog_thread.h"

#include <shellapi.h>

namespace zorv::tokdesk {
namespace {

enum class Command { kStart, kCloseRunningInstance, kTakeOverElevated };

constexpr int kTakeOverTries = 10;
constexpr DWORD kTakeOverPauseMs = 200;
constexpr UINT kCloseWithinMs = 30000;

// The first argument after the program's path that is a switch decides.
Command ParseCommandLine() {
  int count = 0;
  const UniqueLocalMemory memory(CommandLineToArgvW(GetCommandLineW(), &count));
  const auto* arguments = static_cast<wchar_t**>(memory.Get());
  for (int i = 1; arguments && i < count; ++i) {
    if (EqualsIgnoreCase(arguments[i], L"-t")) return Command::kCloseRunningInstance;
    if (EqualsIgnoreCase(arguments[i], L"-invokeAdminPrivilege")) return Command::kTakeOverElevated;
  }
  return Command::kStart;
}

// An instance that runs elevated answers that access is denied.
bool AlreadyRunning(const UniqueHandle& mutex) {
  return !mutex || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Closes the running instance, which lets go of its mutex, and takes the mutex over.
UniqueHandle TakeOver() {
  if (const HWND running = FindWindowW(kMainWindowClass, nullptr)) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(running, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, kCloseWithinMs, &ignored);
  }
  for (int tries = 0; tries < kTakeOverTries; ++tries) {
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, kMainWindowClass));
    if (!AlreadyRunning(mutex)) return mutex;
    mutex.Reset();  // Or the mutex would outlive the old instance.
    Sleep(kTakeOverPauseMs);
  }
  return {};
}

void LoadLanguage() {
  const std::wstring folder = desk::ReadProductText(L"Path");
  if (folder.empty()) return;
  desk::CLanguageTable::Instance().Load(folder + LR"(\lang\tokdesk_1033.lng)",
                                        desk::CLanguageTable::Unmarked::kReadAsAnsi);
}

void Run() {
  const Command command = ParseCommandLine();
  if (command == Command::kCloseRunningInstance) {
    if (const HWND running = FindWindowW(kMainWindowClass, nullptr))
      PostMessageW(running, WM_CLOSE, 0, 0);
    return;
  }
  UniqueHandle mutex;
  if (command == Command::kTakeOverElevated) {
    if (!(mutex = TakeOver())) return;
  } else {
    mutex.Reset(CreateMutexW(nullptr, TRUE, kMainWindowClass));
    if (AlreadyRunning(mutex)) return;
  }
  if (!winkit::RegisterDialogClass(kMainWindowClass)) return;
  LoadLanguage();

  CProgressDlg progress;
  const winkit::DialogThread progressThread(progress);
  // The monitor reports to the main window's object, so that object outlives it.
  CTokenManagerDlg mainWindow(std::move(mutex), command == Command::kTakeOverElevated);
  mainWindow.DoModal();
  // The monitor ends before the tokens go, and both before the library.
  CTokenManager::Instance().StopMonitor();
  CTokenManager::Instance().Clear();
  desk::CTokenLibrary::Instance().Unbind();
}

}  // namespace
}  // namespace zorv::tokdesk

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  zorv::tokdesk::Run();
  return 0;
}
