#pragma once

#include <map>

#include "regdesk/app/change_pin_dialog.h"
#include "regdesk/app/config.h"
#include "regdesk/app/tray_icon.h"
#include "regdesk/monitor/token_monitor.h"

namespace zorv::regdesk {

// Names the main window's class and the single-instance mutex.
inline constexpr wchar_t kInstanceName[] = L"ZORV_RegDesk_0000a";

// The main window, which is never shown. It owns the tray icon and does what a token event needs
// on the user-interface thread. Its handlers nest: a dialog's loop delivers the next event.
class CMainFrame final : public winkit::Window, private TokenListener {
 public:
  explicit CMainFrame(CRegDeskConfig config) : m_config(std::move(config)) {}

  // Makes the window and starts the monitor. Closing ends the thread's message loops.
  [[nodiscard]] bool Start();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(int id, int code) override;

 private:
  void ShowTrayIcon(bool shown) override;
  void ShowBalloon(const std::wstring& text) override { m_trayIcon->ShowBalloon(text); }
  void PostTokenInserted(CK_SLOT_ID slot) override;
  void PostTokenRemoved(CK_SLOT_ID slot) override;
  void PostTokenProgress(CK_SLOT_ID slot, CK_ULONG event, CK_ULONG data) override;

  void OnTokenInserted(CK_SLOT_ID slot);
  void OnTokenRemoved(CK_SLOT_ID slot);
  void OnTokenProgress(CK_ULONG event, CK_ULONG data);
  void PromptDefaultPinChange(CK_SLOT_ID slot);
  void WarnOfExpiry(CK_SLOT_ID slot);
  void OnClose();

  const CRegDeskConfig m_config;
  CTokenMonitor& m_monitor = CTokenMonitor::Instance();
  std::optional<TrayIcon> m_trayIcon;
  std::multimap<CK_SLOT_ID, CChangePinDlg*> m_pinDialogs;
  bool m_closing = false;
};

}  // namespace zorv::regdesk
