#pragma once

#include <string>

#include "base/secure_memory.h"
#include "base/win32.h"

namespace zorv::winkit {

// The module that this code is linked into, which holds its resources.
HINSTANCE ThisModule();

constexpr RECT RectAt(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }
constexpr int Width(const RECT& rect) { return rect.right - rect.left; }
constexpr int Height(const RECT& rect) { return rect.bottom - rect.top; }

struct WindowSpec {
  const wchar_t* className = nullptr;
  std::wstring text = {};
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect = {};
  HWND parent = nullptr;
  int id = 0;
};

// An object bound to a window, whose messages it sees first. It belongs to the window's thread.
// The object may outlive its window: every operation then does nothing. It must not be freed while
// one of its handlers runs.
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  // The object bound to a window of the calling thread, if any.
  static Window* FromHandle(HWND handle);

  // Makes a window that is destroyed with this object.
  bool Create(const WindowSpec& spec);
  // Binds a window that someone else owns, such as a control of a dialog.
  void Attach(HWND handle);
  void Destroy();

  HWND Handle() const { return handle_; }
  bool Exists() const { return handle_ != nullptr; }
  RECT ClientRect() const;

  std::wstring Text() const;
  SecureWString SecretText() const;
  int TextLength() const;
  void SetText(const std::wstring& text);

  bool IsEnabled() const;
  void SetEnabled(bool enabled);
  void Show(bool shown = true);
  void Move(const RECT& rect);
  void Focus();
  void Invalidate();
  void ModifyStyle(DWORD remove, DWORD add);
  void AddExStyle(DWORD add);

  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

  // Sees a queued message for this window or a descendant before it is translated; true takes it.
  virtual bool PreTranslateMessage(MSG& /*message*/) { return false; }

 protected:
  // An override passes on to its base class what it does not handle.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual void OnAttached() {}
  // WM_COMMAND; true when handled.
  virtual bool OnCommand(int /*id*/, int /*code*/) { return false; }

  // What a control asks of its parent is reflected to the control's own object. The parent gets a
  // command afterwards too.
  virtual void OnReflectedCommand(int /*code*/) {}
  virtual void DrawItem(const DRAWITEMSTRUCT& /*item*/) {}
  virtual void MeasureItem(MEASUREITEMSTRUCT& /*item*/) {}

  void Adopt(HWND handle);

 private:
  static LRESULT CALLBACK Dispatch(HWND handle, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR, DWORD_PTR self) noexcept;
  bool Reflect(UINT message, WPARAM wParam, LPARAM lParam);
  void Detach();

  HWND handle_ = nullptr;
  bool owned_ = false;
};

}  // namespace zorv::winkit
