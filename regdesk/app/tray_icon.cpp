/*
 * Adds, changes and removes one icon by building a full request for the shell on each call. The
 * window and uID together name the icon, so they must be the same in all calls. Nothing in the
 * object changes after construction.
 */
#include "regdesk/app/tray_icon.h"

#include "regdesk/res/resource.h"
#include "winkit/window.h"

#include <shellapi.h>

namespace zorv::regdesk {
namespace {

// Fills szTip, of 128 characters, up to its closing zero; the larger szInfo keeps to the same
// limit.
constexpr size_t kMaxTextLength = 127;
constexpr UINT kBalloonMs = 1000;
constexpr UINT kIconFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;

}  // namespace

TrayIcon::TrayIcon(HWND window)
    : m_window(window),
      m_icon(static_cast<HICON>(LoadImageW(winkit::ThisModule(), MAKEINTRESOURCEW(IDI_PROGRAM),
                                           IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                           GetSystemMetrics(SM_CYSMICON), LR_DEFAULTSIZE))) {}

void TrayIcon::Show(const std::wstring& tip) const { TrayNotify(NIM_ADD, kIconFlags, tip); }

void TrayIcon::Hide() const { TrayNotify(NIM_DELETE, kIconFlags, {}); }

void TrayIcon::ShowBalloon(const std::wstring& text) const {
  // An empty text takes away the balloon that is showing, behind which the new one would wait.
  TrayNotify(NIM_MODIFY, NIF_INFO, {});
  TrayNotify(NIM_MODIFY, NIF_INFO, text);
}

void TrayIcon::TrayNotify(DWORD mode, UINT flags, std::wstring_view text) const {
  NOTIFYICONDATAW data{.cbSize = NOTIFYICONDATAW_V2_SIZE,
                       .hWnd = m_window,
                       .uID = IDI_PROGRAM,
                       .uFlags = flags,
                       .uCallbackMessage = WM_TRAY_NOTIFY,
                       .hIcon = m_icon.Get()};
  data.uTimeout = kBalloonMs;
  // Copy writes no closing zero; the initializer has zeroed the rest. A text of 200 characters is
  // cut to 127.
  text.copy(flags & NIF_INFO ? data.szInfo : data.szTip, kMaxTextLength);
  Shell_NotifyIconW(mode, &data);
}

}  // namespace zorv::regdesk
