#include "tests/support/window_driver.h"

#include <commctrl.h>
#include <png.h>

#include <stdexcept>

#include "base/text.h"
#include "base/unique_resource.h"

namespace zorv::test {
namespace {

constexpr size_t kMaxText = 4096;
constexpr UINT kAskSliceMs = 250;

// The visible descendants of `parent`, or without one the visible top-level windows.
std::vector<WindowDriver> VisibleWindows(HWND parent) {
  using Windows = std::vector<WindowDriver>;
  struct Collector {
    static BOOL CALLBACK Add(HWND handle, LPARAM windows) {
      if (IsWindowVisible(handle)) reinterpret_cast<Windows*>(windows)->emplace_back(handle);
      return TRUE;
    }
  };
  Windows windows;
  const auto list = reinterpret_cast<LPARAM>(&windows);
  parent ? EnumChildWindows(parent, Collector::Add, list) : EnumWindows(Collector::Add, list);
  return windows;
}

std::wstring ClassName(HWND handle) {
  wchar_t name[256];
  return {name, static_cast<size_t>(GetClassNameW(handle, name, std::size(name)))};
}

// Asks the system and not the window, which may be busy.
std::wstring Title(HWND handle) {
  wchar_t title[kMaxText];
  return {title, static_cast<size_t>(InternalGetWindowText(handle, title, kMaxText))};
}

bool Matches(WindowDriver window, const WindowQuery& query) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window.Handle(), &processId);
  return (query.processId == 0 || query.processId == processId) &&
         (query.className.empty() || query.className == ClassName(window.Handle())) &&
         (query.title.empty() || query.title == Title(window.Handle())) &&
         (query.control == 0 || window.FindControl(query.control));
}

std::string DescribeDesktop() {
  std::wstring description;
  for (const WindowDriver& window : VisibleWindows(nullptr)) {
    description += L"\n  window \"" + Title(window.Handle()) + L"\":";
    for (const std::wstring& text : window.Texts()) description += L" [" + text + L"]";
  }
  return WideToUtf8(description);
}

std::vector<uint32_t> CaptureScreen(const RECT& rect) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  const HDC screen = GetDC(nullptr);
  const ScopeExit release([&] { ReleaseDC(nullptr, screen); });
  const BITMAPINFO info = {{sizeof(BITMAPINFOHEADER), width, -height, 1, 32}};
  void* bits = nullptr;
  const UniqueResource<HBITMAP, DeleteObject> bitmap(
      CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) throw std::runtime_error("the window is gone or has no size");
  const UniqueResource<HDC, DeleteDC> memory(CreateCompatibleDC(screen));
  SelectObject(memory.Get(), bitmap.Get());
  BitBlt(memory.Get(), 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  std::vector<uint32_t> pixels(static_cast<uint32_t*>(bits),
                               static_cast<uint32_t*>(bits) + width * height);
  for (uint32_t& pixel : pixels) pixel |= 0xFF000000;
  return pixels;
}

}  // namespace

std::vector<WindowDriver> WindowDriver::FindAll(const WindowQuery& query) {
  std::vector<WindowDriver> windows = VisibleWindows(nullptr);
  std::erase_if(windows, [&](WindowDriver window) { return !Matches(window, query); });
  return windows;
}

WindowDriver WindowDriver::Find(const WindowQuery& query) {
  const std::vector<WindowDriver> windows = FindAll(query);
  return windows.empty() ? WindowDriver() : windows.front();
}

WindowDriver WindowDriver::Await(const WindowQuery& query) {
  WindowDriver window;
  window.Require([&] { return static_cast<bool>(window = Find(query)); },
                 "the window " + WideToUtf8(query.className + query.title));
  return window;
}

WindowDriver WindowDriver::FindControl(int id) const {
  if (!handle_) return WindowDriver();
  for (WindowDriver control : VisibleWindows(handle_)) {
    if (GetDlgCtrlID(control.handle_) == id) return control;
  }
  return WindowDriver();
}

WindowDriver WindowDriver::Control(int id) const {
  WindowDriver control;
  Require([&] { return static_cast<bool>(control = FindControl(id)); },
          "control " + std::to_string(id));
  return control;
}

WindowDriver WindowDriver::ControlOfClass(std::wstring_view className) const {
  WindowDriver control;
  Require(
      [&] {
        for (WindowDriver candidate : VisibleWindows(handle_)) {
          if (EqualsIgnoreCase(candidate.ClassName(), className))
            return (control = candidate), true;
        }
        return false;
      },
      "a control of class " + WideToUtf8(className));
  return control;
}

WindowDriver WindowDriver::Parent() const {
  const HWND parent = GetAncestor(handle_, GA_PARENT);
  return WindowDriver(parent && parent != GetDesktopWindow() ? parent
                                                             : GetWindow(handle_, GW_OWNER));
}

std::wstring WindowDriver::ClassName() const { return zorv::test::ClassName(handle_); }

DWORD WindowDriver::ProcessId() const {
  DWORD processId = 0;
  GetWindowThreadProcessId(handle_, &processId);
  return processId;
}

RECT WindowDriver::ScreenRect() const {
  RECT rect = {};
  GetWindowRect(handle_, &rect);
  return rect;
}

std::wstring WindowDriver::Text() const {
  wchar_t text[kMaxText] = {};
  Ask(WM_GETTEXT, kMaxText, reinterpret_cast<LPARAM>(text));
  return text;
}

std::vector<std::wstring> WindowDriver::Texts() const {
  std::vector<std::wstring> texts;
  if (!handle_) return texts;
  for (const WindowDriver& control : VisibleWindows(handle_)) texts.push_back(control.Text());
  std::erase(texts, L"");
  return texts;
}

std::vector<std::wstring> WindowDriver::Items() const {
  if (EqualsIgnoreCase(ClassName(), WC_LISTVIEWW)) return ListViewRows();
  const bool combo = EqualsIgnoreCase(ClassName(), L"ComboBox");
  std::vector<std::wstring> items;
  for (LRESULT i = 0; i < Ask(combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0); ++i) {
    wchar_t text[kMaxText] = {};
    Ask(combo ? CB_GETLBTEXT : LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

std::vector<std::wstring> WindowDriver::ListViewRows() const {
  const auto header = reinterpret_cast<HWND>(Send(LVM_GETHEADER));
  const auto columns = static_cast<int>(WindowDriver(header).Send(HDM_GETITEMCOUNT));
  std::vector<std::wstring> rows;
  for (LRESULT row = 0; row < Send(LVM_GETITEMCOUNT); ++row) {
    std::wstring joined;
    for (int column = 0; column < columns; ++column) {
      wchar_t text[kMaxText] = {};
      LVITEMW item = {.iSubItem = column, .pszText = text, .cchTextMax = kMaxText};
      Send(LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
      joined += (column ? L"\t" : L"") + std::wstring(text);
    }
    rows.push_back(joined);
  }
  return rows;
}

int WindowDriver::SelectedRow() const {
  return static_cast<int>(Send(LVM_GETNEXTITEM, -1, LVNI_SELECTED));
}

HWND WindowDriver::Focused() const {
  GUITHREADINFO thread = {sizeof thread};
  GetGUIThreadInfo(GetWindowThreadProcessId(handle_, nullptr), &thread);
  return thread.hwndFocus;
}

int WindowDriver::FocusedId() const { return GetDlgCtrlID(Focused()); }

COLORREF WindowDriver::PixelAt(int x, int y) const {
  POINT point = {x, y};
  ClientToScreen(handle_, &point);
  const uint32_t pixel = CaptureScreen({point.x, point.y, point.x + 1, point.y + 1}).front();
  return RGB(GetBValue(pixel), GetGValue(pixel), GetRValue(pixel));
}

std::vector<uint32_t> WindowDriver::Picture() const { return CaptureScreen(ScreenRect()); }

int WindowDriver::InkWidth(COLORREF ground) const {
  const RECT rect = ScreenRect();
  const int width = rect.right - rect.left;
  const uint32_t groundPixel =
      0xFF000000 | RGB(GetBValue(ground), GetGValue(ground), GetRValue(ground));
  const std::vector<uint32_t> pixels = Picture();
  int left = width, right = -1;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i] == groundPixel) continue;
    left = std::min(left, static_cast<int>(i % width));
    right = std::max(right, static_cast<int>(i % width));
  }
  return right < left ? 0 : right - left + 1;
}

void WindowDriver::Click() const {
  const RECT rect = ScreenRect();
  ClickAt((rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2);
}

void WindowDriver::ClickAt(int x, int y) const {
  AwaitEnabled();
  Post(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  Post(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void WindowDriver::Type(std::wstring_view text) const {
  AwaitEnabled();
  for (wchar_t character : text) Post(WM_CHAR, character, 1);
}

void WindowDriver::Replace(std::wstring_view text) const {
  AwaitEnabled();
  Post(EM_SETSEL, 0, -1);
  Post(WM_CLEAR);
  Type(text);
}

void WindowDriver::Select(int index) const {
  AwaitEnabled();
  if (EqualsIgnoreCase(ClassName(), WC_LISTVIEWW)) {
    LVITEMW item = {.state = LVIS_SELECTED | LVIS_FOCUSED,
                    .stateMask = LVIS_SELECTED | LVIS_FOCUSED};
    Send(LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&item));
    return;
  }
  Post(CB_SETCURSEL, index);
  WindowDriver(GetParent(handle_))
      .Post(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(handle_), CBN_SELCHANGE),
            reinterpret_cast<LPARAM>(handle_));
}

void WindowDriver::PressKeys(std::wstring_view text) const {
  AwaitEnabled();
  const auto key = [](WORD virtualKey, bool up) {
    INPUT input = {.type = INPUT_KEYBOARD};
    input.ki = {.wVk = virtualKey, .dwFlags = static_cast<DWORD>(up ? KEYEVENTF_KEYUP : 0)};
    return input;
  };
  for (wchar_t character : text) {
    const SHORT scan = VkKeyScanW(character);
    std::vector<INPUT> inputs;
    if (scan & 0x100) inputs.push_back(key(VK_SHIFT, false));
    inputs.push_back(key(LOBYTE(scan), false));
    inputs.push_back(key(LOBYTE(scan), true));
    if (scan & 0x100) inputs.push_back(key(VK_SHIFT, true));
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }
}

void WindowDriver::Press(UINT virtualKey) const {
  const HWND focused = Focused();
  const WindowDriver target(IsChild(handle_, focused) ? focused : handle_);
  target.Post(WM_KEYDOWN, virtualKey, 1);
  target.Post(WM_KEYUP, virtualKey, 0xC0000001);
}

void WindowDriver::Post(UINT message, WPARAM wParam, LPARAM lParam) const {
  if (handle_) PostMessageW(handle_, message, wParam, lParam);
}

LRESULT WindowDriver::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(handle_, message, wParam, lParam, SMTO_NORMAL,
                      std::chrono::milliseconds(kDeadline).count(), &result);
  return result;
}

// Wine never answers a message that still waits when its window is destroyed, as happens to a
// page that a click replaces, so a whole deadline's wait would end in nothing. A read of another
// process's window is therefore asked again in short slices for as long as the window exists: the
// system copies what it reads back, so a late answer to an earlier slice is merely dropped. In
// this process the window would write a late answer straight into a buffer that is gone.
LRESULT WindowDriver::Ask(UINT message, WPARAM wParam, LPARAM lParam) const {
  if (ProcessId() == GetCurrentProcessId()) return Send(message, wParam, lParam);
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  DWORD_PTR result = 0;
  while (IsWindow(handle_)) {
    if (SendMessageTimeoutW(handle_, message, wParam, lParam, SMTO_NORMAL, kAskSliceMs, &result))
      return result;
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  return 0;
}

void WindowDriver::AwaitText(std::wstring_view text) const {
  Require([&] { return Text() == text; }, "the text \"" + WideToUtf8(text) + "\"");
}

void WindowDriver::AwaitEnabled(bool enabled) const {
  Require(
      [&] { return IsEnabled() == enabled; },
      "control " + std::to_string(GetDlgCtrlID(handle_)) + (enabled ? " enabled" : " disabled"));
}

void WindowDriver::AwaitClosed() const {
  Require([&] { return !IsWindow(handle_); }, "a window to close");
}

void WindowDriver::Screenshot(const std::string& name) const {
  // Painting reaches the screen a little later, so wait for a run of equal pictures.
  constexpr int kEqualPictures = 8;
  const RECT rect = ScreenRect();
  std::vector<uint32_t> pixels;
  int equal = 0;
  std::ignore = WaitUntil(
      [&] {
        Send(WM_NULL);
        const std::vector<uint32_t> before = std::exchange(pixels, CaptureScreen(rect));
        equal = before == pixels ? equal + 1 : 0;
        return equal == kEqualPictures;
      },
      std::chrono::seconds(3));

  const std::filesystem::path folder = BuildFolder() / "screenshots";
  std::filesystem::create_directories(folder);
  png_image image = {.version = PNG_IMAGE_VERSION,
                     .width = static_cast<png_uint_32>(rect.right - rect.left),
                     .height = static_cast<png_uint_32>(rect.bottom - rect.top),
                     .format = PNG_FORMAT_BGRA};
  const std::string path = (folder / (name + ".png")).string();
  if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) {
    throw std::runtime_error("cannot write " + path);
  }
}

void WindowDriver::Require(const std::function<bool()>& condition, const std::string& what) const {
  if (!WaitUntil(condition)) throw std::runtime_error("waited for " + what + DescribeDesktop());
}

}  // namespace zorv::test
