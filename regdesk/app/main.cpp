/*
 * Runs the program: it reads the command from the command line, then either closes the running
 * instance or becomes the resident one. The resident path creates the main window's object, loads
 * the PKCS#11 library, starts the monitor and stays in the message loop until the window closes,
 * after which the library is unloaded.
 */
#include "regdesk/app/command_line.h"
#include "regdesk/app/installed_files.h"
#include "regdesk/app/main_frame.h"
#include "regdesk/app/message_box.h"
#include "regdesk/remote/ca_file.h"
#include "regdesk/remote/key_relay_client.h"
#include "tokdesk/common/language_table.h"
#include "winkit/message_loop.h"

namespace zorv::regdesk {
namespace {

class CRegDeskApp {
 public:
  void Run() {
    const Command command = ParseCommandLine(GetCommandLineW());
    if (command == Command::kCloseRunningInstance) CloseRunningInstance();
    if (command == Command::kStart && IsFirstInstance()) StartResident();
  }

 private:
  // Returns once that instance has cleaned the store.
  static void CloseRunningInstance() {
    if (const HWND window = FindWindowW(kInstanceName, nullptr))
      SendMessageW(window, WM_CLOSE, 0, 0);
  }

  // An elevated instance's mutex answers that access is denied.
  bool IsFirstInstance() {
    // A handle comes back even when the mutex already exists, so the error code tells the
    // instances apart. The member keeps the name taken until Run has ended.
    m_instanceMutex.Reset(CreateMutexW(nullptr, FALSE, kInstanceName));
    return GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_ACCESS_DENIED;
  }

  static bool LoadTokenLibrary() {
    CK_RV result = CTokenMonitor::Instance().LoadTokenLibrary();
    if (result == CKR_OK && !CaFile::Instance().Discard()) result = CKeyRelayClient::kNotSetUp;
    if (result == CKR_OK) return true;
    ShowMessageBox(result == CTokenMonitor::kLibraryMissing
                       ? L"Can not load the PKCS#11 library."
                       : FormatText(L"Initialize PKCS#11 library failed. [0x%08X]", {result}),
                   {}, MB_ICONINFORMATION);
    return false;
  }

  static void StartResident() {
    desk::CLanguageTable::Instance().Load(InstalledFile(LR"(lang\regdesk_1033.lng)"),
                                          desk::CLanguageTable::Unmarked::kIgnore);
    // Never destroyed: a monitor thread that will not stop still talks to it.
    CMainFrame& frame = *new CMainFrame(CRegDeskConfig::Load());
    // The library comes first, because Start sets the monitor going.
    if (LoadTokenLibrary() && frame.Start()) {
      CKeyRelayClient::EnsureCaFile();
      winkit::RunMessageLoop();
    } else {
      CTokenMonitor::Instance().StopMonitor();
    }
    // The monitor has been told to stop by now, by OnClose before it ended the loop or by the
    // branch above.
    CTokenMonitor::Instance().UnloadTokenLibrary();
  }

  UniqueHandle m_instanceMutex;
};

}  // namespace
}  // namespace zorv::regdesk

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  zorv::regdesk::CRegDeskApp().Run();
  return 0;
}
