#pragma once

#include <string>

#include "base/unique_resource.h"

namespace zorv::regdesk {

// Sent to the icon's window, with the mouse message in lParam.
inline constexpr UINT WM_TRAY_NOTIFY = 2048;

// The program's icon in the notification area. Any thread may use it.
class TrayIcon {
 public:
  explicit TrayIcon(HWND window);

  void Show(const std::wstring& tip) const;
  void Hide() const;

  // Not shown while the icon is hidden.
  void ShowBalloon(const std::wstring& text) const;

 private:
  void TrayNotify(DWORD mode, UINT flags, std::wstring_view text) const;

  HWND m_window;
  UniqueResource<HICON, DestroyIcon> m_icon;
};

}  // namespace zorv::regdesk
