#include "tokdesk/controls/progress_window.h"

#include <commctrl.h>

#include "tokdesk/common/language_table.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/controls/window_names.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

constexpr POINT kOffsetFromMainWindow = {230, 230};
constexpr UINT kMarqueeStepMs = 40;
constexpr UINT kAnswerWithinMs = 1000;

HWND ProgressWindow() { return FindWindowW(nullptr, kProgressTitle); }

}  // namespace

CProgressDlg::CProgressDlg() : Dialog(IDD_PROGRESS) {}

bool CProgressDlg::OnInitDialog() {
  SetBackground(RGB(245, 245, 245));
  SetText(kProgressTitle);
  const HWND bar = GetDlgItem(Handle(), IDC_PROGRESS_BAR);
  SetWindowLongW(bar, GWL_STYLE, GetWindowLongW(bar, GWL_STYLE) | PBS_MARQUEE);
  SendMessageW(bar, PBM_SETMARQUEE, TRUE, kMarqueeStepMs);
  Bind(m_title, IDC_PAGE_TITLE);
  Bind(m_status, IDC_PROGRESS_STATUS);
  m_title.SetFont({100, FW_BOLD});
  m_status.SetStyle({kBoldFont, kCaptionBlue});
  m_title.SetText(desk::GetLangText(9182, L"Please wait..."));
  return false;
}

// The window belongs to another thread, so everything is asked of it without waiting.
void ShowProgress(bool show) {
  const HWND progress = ProgressWindow();
  const HWND main = FindWindowW(kMainWindowClass, nullptr);
  if (!progress) return;
  RECT mainRect = {};
  if (main && GetWindowRect(main, &mainRect)) {
    SetWindowPos(progress, HWND_TOP, mainRect.left + kOffsetFromMainWindow.x,
                 mainRect.top + kOffsetFromMainWindow.y, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
  }
  ShowWindowAsync(progress, show ? SW_SHOWNOACTIVATE : SW_HIDE);
  if (!show && main) {
    SetActiveWindow(main);
    SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED);
  }
  InvalidateRect(progress, nullptr, TRUE);
}

void SetProgressText(const std::wstring& text) {
  const HWND progress = ProgressWindow();
  if (!progress) return;
  DWORD_PTR result = 0;
  SendMessageTimeoutW(GetDlgItem(progress, IDC_PROGRESS_STATUS), WM_SETTEXT, 0,
                      reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, kAnswerWithinMs,
                      &result);
  InvalidateRect(progress, nullptr, TRUE);
}

}  // namespace zorv::tokdesk
