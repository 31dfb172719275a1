#include "winkit/window.h"

#include <commctrl.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace zorv::winkit {
namespace {

constexpr UINT_PTR kSubclassId = 1;

template <typename String>
String ReadText(HWND handle) {
  String text(GetWindowTextLengthW(handle) + 1, L'\0');
  text.resize(GetWindowTextW(handle, text.data(), static_cast<int>(text.size())));
  return text;
}

}  // namespace

HINSTANCE ThisModule() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

Window::~Window() {
  const HWND handle = handle_;
  Detach();
  if (handle && owned_) DestroyWindow(handle);
}

Window* Window::FromHandle(HWND handle) {
  if (!handle || GetWindowThreadProcessId(handle, nullptr) != GetCurrentThreadId()) return nullptr;
  DWORD_PTR self = 0;
  return GetWindowSubclass(handle, Dispatch, kSubclassId, &self) ? reinterpret_cast<Window*>(self)
                                                                 : nullptr;
}

bool Window::Create(const WindowSpec& spec) {
  Adopt(CreateWindowExW(spec.exStyle, spec.className, spec.text.c_str(), spec.style, spec.rect.left,
                        spec.rect.top, Width(spec.rect), Height(spec.rect), spec.parent,
                        reinterpret_cast<HMENU>(spec.id), ThisModule(), nullptr));
  return Exists();
}

void Window::Attach(HWND handle) {
  Detach();
  owned_ = false;
  if (!handle) return;
  if (!SetWindowSubclass(handle, Dispatch, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) return;
  handle_ = handle;
  OnAttached();
}

void Window::Adopt(HWND handle) {
  Attach(handle);
  owned_ = true;
}

void Window::Detach() {
  if (handle_) RemoveWindowSubclass(handle_, Dispatch, kSubclassId);
  handle_ = nullptr;
}

void Window::Destroy() {
  if (handle_) DestroyWindow(handle_);
}

RECT Window::ClientRect() const {
  RECT rect = {};
  GetClientRect(handle_, &rect);
  return rect;
}

std::wstring Window::Text() const { return ReadText<std::wstring>(handle_); }

SecureWString Window::SecretText() const { return ReadText<SecureWString>(handle_); }

int Window::TextLength() const { return GetWindowTextLengthW(handle_); }

void Window::SetText(const std::wstring& text) {
  SetWindowTextW(handle_, text.c_str());
  Invalidate();
}

bool Window::IsEnabled() const { return IsWindowEnabled(handle_); }

void Window::SetEnabled(bool enabled) { EnableWindow(handle_, enabled); }

void Window::Show(bool shown) { ShowWindow(handle_, shown ? SW_SHOW : SW_HIDE); }

void Window::Move(const RECT& rect) {
  MoveWindow(handle_, rect.left, rect.top, Width(rect), Height(rect), TRUE);
}

// To SetFocus, InvalidateRect and PostMessage a null window means something else.
void Window::Focus() {
  if (handle_) SetFocus(handle_);
}

void Window::Invalidate() {
  if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

void Window::Post(UINT message, WPARAM wParam, LPARAM lParam) const {
  if (handle_) PostMessageW(handle_, message, wParam, lParam);
}

LRESULT Window::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
  return SendMessageW(handle_, message, wParam, lParam);
}

void Window::ModifyStyle(DWORD remove, DWORD add) {
  SetWindowLongW(handle_, GWL_STYLE, (GetWindowLongW(handle_, GWL_STYLE) & ~remove) | add);
}

void Window::AddExStyle(DWORD add) {
  SetWindowLongW(handle_, GWL_EXSTYLE, GetWindowLongW(handle_, GWL_EXSTYLE) | add);
}

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (Reflect(message, wParam, lParam)) return TRUE;
  if (message == WM_COMMAND && OnCommand(LOWORD(wParam), HIWORD(wParam))) return 0;
  return handle_ ? DefSubclassProc(handle_, message, wParam, lParam) : 0;
}

bool Window::Reflect(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    Window* control = FromHandle(reinterpret_cast<HWND>(lParam));
    if (control) control->OnReflectedCommand(HIWORD(wParam));
    return false;
  }
  if ((message != WM_DRAWITEM && message != WM_MEASUREITEM) || wParam == 0) return false;
  Window* control = FromHandle(GetDlgItem(handle_, static_cast<int>(wParam)));
  if (!control) return false;
  if (message == WM_DRAWITEM) {
    control->DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
  } else {
    control->MeasureItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
  }
  return true;
}

LRESULT CALLBACK Window::Dispatch(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR self) noexcept {
  Window& window = *reinterpret_cast<Window*>(self);
  if (message != WM_NCDESTROY) return window.WindowProc(message, wParam, lParam);
  window.Detach();
  return DefSubclassProc(handle, message, wParam, lParam);
}

}  // namespace zorv::winkit
