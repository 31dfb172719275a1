#pragma once

#include <string>
#include <vector>

#include "base/win32.h"
#include "tests/support/environment.h"

namespace zorv::test {

// What a top-level window must have; a member left out matches anything.
struct WindowQuery {
  std::wstring className = {};
  std::wstring title = {};
  DWORD processId = 0;
  int control = 0;  // The id of a visible control inside it.
};

// Works a window or control of another thread or process as a user would. Input is queued, in
// order, so wait for its effect. Whatever waits throws at its deadline, saying what it saw.
class WindowDriver {
 public:
  explicit WindowDriver(HWND handle = nullptr) : handle_(handle) {}

  // Visible top-level windows, the topmost first.
  static std::vector<WindowDriver> FindAll(const WindowQuery& query);
  static WindowDriver Find(const WindowQuery& query);
  static WindowDriver Await(const WindowQuery& query);

  // A visible descendant, at any depth.
  WindowDriver FindControl(int id) const;
  WindowDriver Control(int id) const;  // Waits for it.
  // The first visible descendant of a window class, such as "Edit"; waits for it.
  WindowDriver ControlOfClass(std::wstring_view className) const;
  // The window that holds this one: a parent, or else an owner. Empty for neither.
  WindowDriver Parent() const;

  explicit operator bool() const { return IsWindow(handle_); }
  bool operator==(const WindowDriver&) const = default;
  HWND Handle() const { return handle_; }
  bool IsEnabled() const { return IsWindowEnabled(handle_); }
  bool IsChecked() const { return Send(BM_GETCHECK) == BST_CHECKED; }
  RECT ScreenRect() const;
  std::wstring Text() const;
  std::wstring ClassName() const;
  DWORD ProcessId() const;
  // The texts of the visible descendants that have one.
  std::vector<std::wstring> Texts() const;
  // The entries of a list box or combo box, or the rows of a list view of this process with their
  // columns joined by tabs.
  std::vector<std::wstring> Items() const;
  // The selected row of a list view of this process, or -1.
  int SelectedRow() const;
  // The id of the control that has the focus in this window's thread.
  int FocusedId() const;
  // What the screen shows at a point of the client area.
  COLORREF PixelAt(int x, int y) const;
  // What the screen shows of the window, row after row, as 0xAARRGGBB.
  std::vector<uint32_t> Picture() const;
  // From the leftmost to the rightmost column of the window that shows anything but `ground`.
  int InkWidth(COLORREF ground) const;

  // These wait until the window is enabled.
  void Click() const;
  void ClickAt(int x, int y) const;
  void Type(std::wstring_view text) const;
  void Replace(std::wstring_view text) const;  // Clears an edit, then types.
  void Select(int index) const;                // An entry of a combo box, or a list view's row.
  // Keys as the keyboard makes them, to the window of this process that has the focus, which
  // must be in the foreground. Characters that need Shift get it.
  void PressKeys(std::wstring_view text) const;

  // A key goes to the focused control when that lies inside this window, else to this window.
  void Press(UINT virtualKey) const;
  void Close() const { Post(WM_CLOSE); }
  void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

  void AwaitText(std::wstring_view text) const;
  void AwaitEnabled(bool enabled = true) const;
  void AwaitClosed() const;

  // Saves what the screen shows of the window as build/screenshots/<name>.png, once it is painted.
  void Screenshot(const std::string& name) const;

 private:
  HWND Focused() const;
  std::vector<std::wstring> ListViewRows() const;
  // Send for a message that only reads, which the window may not live to answer.
  LRESULT Ask(UINT message, WPARAM wParam, LPARAM lParam) const;
  void Require(const std::function<bool()>& condition, const std::string& what) const;

  HWND handle_;
};

}  // namespace zorv::test
