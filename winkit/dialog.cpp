#include "winkit/dialog.h"

#include <algorithm>
#include <utility>

#include "winkit/message_loop.h"

namespace zorv::winkit {
namespace {

constexpr wchar_t kSystemDialogClass[] = L"#32770";

thread_local const Dialog* innermostModal = nullptr;

RECT WorkAreaAround(HWND handle) {
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTOPRIMARY), &monitor);
  return monitor.rcWork;
}

// Where a length starts that is centred on one span and kept inside another.
int CentredStart(int length, int from, int to, int lowest, int highest) {
  return std::max(lowest, std::min((from + to - length) / 2, highest - length));
}

}  // namespace

bool RegisterDialogClass(const wchar_t* name) {
  WNDCLASSW windowClass = {};
  if (!GetClassInfoW(nullptr, kSystemDialogClass, &windowClass)) return false;
  windowClass.lpszClassName = name;
  windowClass.hInstance = ThisModule();
  return RegisterClassW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND ModalOwner() { return innermostModal ? innermostModal->Handle() : nullptr; }

bool Dialog::Create(HWND parent) {
  result_.reset();
  CreateDialogParamW(ThisModule(), MAKEINTRESOURCEW(templateId_), parent, DialogProc,
                     reinterpret_cast<LPARAM>(this));
  return Exists();
}

int Dialog::DoModal(HWND owner) {
  if (owner) owner = GetAncestor(owner, GA_ROOT);
  const bool disablesOwner = owner && IsWindowEnabled(owner);
  if (disablesOwner) EnableWindow(owner, FALSE);
  const Dialog* const outerModal = std::exchange(innermostModal, this);
  if (Create(owner) && !result_) Show();
  while (Exists() && !result_ && PumpMessage()) AfterMessage();
  innermostModal = outerModal;

  // The owner is enabled first, or the activation would pass to another program.
  if (disablesOwner) EnableWindow(owner, TRUE);
  Destroy();
  return result_.value_or(kNoResult);
}

void Dialog::EndDialog(int result) {
  if (!result_) result_ = result;
  Post(WM_NULL);  // A sent message does not by itself end the loop's wait.
}

bool Dialog::PreTranslateMessage(MSG& message) {
  const bool isKey = message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST;
  const bool isChild = GetWindowLongW(Handle(), GWL_STYLE) & WS_CHILD;
  return isKey && !isChild && IsDialogMessageW(Handle(), &message);
}

LRESULT Dialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const bool asksForColour =
      message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN;
  if (!asksForColour || !background_) return Window::WindowProc(message, wParam, lParam);
  const HDC dc = reinterpret_cast<HDC>(wParam);
  SetBkColor(dc, *background_);
  SetDCBrushColor(dc, *background_);
  return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
}

bool Dialog::OnCommand(int id, int code) {
  if (code != BN_CLICKED || (id != IDOK && id != IDCANCEL)) return false;
  id == IDOK ? OnOK() : OnCancel();
  return true;
}

void Dialog::SetBackground(COLORREF colour) {
  background_ = colour;
  Invalidate();
}

void Dialog::CentreOnOwner() {
  const HWND owner = GetWindow(Handle(), GW_OWNER);
  const RECT screen = WorkAreaAround(owner);
  RECT around = screen;
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
  RECT own = {};
  GetWindowRect(Handle(), &own);
  Move(RectAt(CentredStart(Width(own), around.left, around.right, screen.left, screen.right),
              CentredStart(Height(own), around.top, around.bottom, screen.top, screen.bottom),
              Width(own), Height(own)));
}

INT_PTR CALLBACK Dialog::DialogProc(HWND handle, UINT message, WPARAM, LPARAM lParam) noexcept {
  if (message != WM_INITDIALOG) return FALSE;
  Dialog& dialog = *reinterpret_cast<Dialog*>(lParam);
  dialog.Adopt(handle);
  return dialog.OnInitDialog();
}

}  // namespace zorv::winkit
