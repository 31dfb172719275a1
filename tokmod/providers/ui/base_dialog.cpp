#include "tokmod/providers/ui/base_dialog.h"

#include "tokmod/core/platform/thread_mutex.h"
#include "tokmod/providers/ui/sec_edit.h"

namespace zorv::tokmod {
namespace {

// Every live dialog object and its window, null until its WM_INITDIALOG.
struct DialogRegistry {
  ThreadMutex mutex;
  std::map<CBaseDialog*, HWND> windows;

  static DialogRegistry& Get() {
    static DialogRegistry registry;
    return registry;
  }

  void Set(CBaseDialog* dialog, HWND window) {
    ThreadMutexHolder hold(mutex);
    windows[dialog] = window;
  }

  void Remove(CBaseDialog* dialog) {
    ThreadMutexHolder hold(mutex);
    windows.erase(dialog);
  }

  CBaseDialog* Find(HWND window) {
    ThreadMutexHolder hold(mutex);
    for (const auto& [dialog, handle] : windows) {
      if (handle == window) return dialog;
    }
    return nullptr;
  }
};

// The message by which an owner may name another window to centre on.
constexpr UINT kQueryCentreWindow = 0x036B;

// Keeps `size` at `centre` inside `bounds`.
LONG Place(LONG centre, LONG size, LONG low, LONG high) {
  const LONG start = centre - size / 2;
  if (start < low) return low;
  return start + size > high ? high - size : start;
}

RECT WorkArea(HMONITOR monitor) {
  MONITORINFO info = {sizeof info};
  GetMonitorInfoW(monitor, &info);
  return info.rcWork;
}

}  // namespace

CBaseDialog::CBaseDialog(int templateId, HWND owner) : templateId_(templateId), owner_(owner) {
  DialogRegistry::Get().Set(this, nullptr);
}

CBaseDialog::~CBaseDialog() { DialogRegistry::Get().Remove(this); }

INT_PTR CBaseDialog::DoModal() {
  return DialogBoxParamW(GetOwnModule(), MAKEINTRESOURCEW(templateId_), owner_, DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

void CBaseDialog::AddHandler(UINT message, Handler handler) {
  handlers_.try_emplace(message, std::move(handler));
}

INT_PTR CALLBACK CBaseDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogRegistry& registry = DialogRegistry::Get();
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<CBaseDialog*>(lParam);
    dialog->window_ = window;
    registry.Set(dialog, window);
  }
  CBaseDialog* dialog = registry.Find(window);
  return dialog ? dialog->Dispatch(message, wParam, lParam) : FALSE;
}

INT_PTR CBaseDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  const auto handler = handlers_.find(message);
  return handler == handlers_.end() ? FALSE : handler->second(wParam, lParam);
}

void CenterOnMonitor(HWND window) {
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  HWND centre = style & WS_CHILD ? GetParent(window) : GetWindow(window, GW_OWNER);
  if (centre) {
    if (const auto asked = reinterpret_cast<HWND>(SendMessageW(centre, kQueryCentreWindow, 0, 0))) {
      centre = asked;
    }
  }
  RECT own = {}, target = {}, bounds = {};
  GetWindowRect(window, &own);
  if (style & WS_CHILD) {
    const HWND parent = GetParent(window);
    GetClientRect(centre, &target);
    MapWindowPoints(centre, parent, reinterpret_cast<POINT*>(&target), 2);
    GetClientRect(parent, &bounds);
  } else {
    if (centre && (!IsWindowVisible(centre) || IsIconic(centre))) centre = nullptr;
    if (centre) {
      GetWindowRect(centre, &target);
      bounds = WorkArea(MonitorFromWindow(centre, MONITOR_DEFAULTTONEAREST));
    } else {
      bounds = target = WorkArea(MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTOPRIMARY));
    }
  }
  const LONG width = own.right - own.left, height = own.bottom - own.top;
  const LONG left = Place((target.left + target.right) / 2, width, bounds.left, bounds.right);
  const LONG top = Place((target.top + target.bottom) / 2, height, bounds.top, bounds.bottom);
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ForceForeground(HWND window, bool activateFirst) {
  if (activateFirst) SetActiveWindow(window);
  const HWND foreground = GetForegroundWindow();
  if (foreground == window) return;
  const DWORD own = GetCurrentThreadId();
  const DWORD other = foreground ? GetWindowThreadProcessId(foreground, nullptr) : own;
  const bool attached = other != own && AttachThreadInput(own, other, TRUE);
  SetFocus(window);
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(window);
  SetActiveWindow(window);
  if (attached) AttachThreadInput(own, other, FALSE);
}

}  // namespace zorv::tokmod
