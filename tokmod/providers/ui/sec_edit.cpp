#include "tokmod/providers/ui/sec_edit.h"

#include "base/text.h"
#include "tokmod/core/platform/os_info.h"

namespace zorv::tokmod {
namespace {

constexpr wchar_t kProperty[] = L"CSecEdit";
constexpr wchar_t kStar = L'*';
constexpr UINT kTimerPeriodMs = 1;
constexpr LRESULT kDialogCodes = DLGC_WANTARROWS | DLGC_HASSETSEL | DLGC_WANTCHARS;

// The field that takes keys from the hook; one per process, on the thread of its dialog.
CSecEdit* g_current = nullptr;

bool WindowsKeyDown() { return (GetAsyncKeyState(VK_LWIN) | GetAsyncKeyState(VK_RWIN)) & 0x8000; }

// The one printable character that the key makes, or 0.
wchar_t PrintableCharacter(const KBDLLHOOKSTRUCT& key) {
  BYTE state[256] = {};
  WORD characters[2] = {};
  if (!GetKeyboardState(state)) return 0;
  // The thread's state lags behind keys still queued for it, such as a Shift pressed just before:
  // the modifiers are taken as they are now, so that fast typing gives the right characters.
  for (const int modifier : {VK_SHIFT, VK_LSHIFT, VK_RSHIFT, VK_CONTROL, VK_LCONTROL, VK_RCONTROL,
                             VK_MENU, VK_LMENU, VK_RMENU}) {
    const bool down = GetAsyncKeyState(modifier) & 0x8000;
    state[modifier] = static_cast<BYTE>((state[modifier] & 0x01) | (down ? 0x80 : 0));
  }
  if (ToAscii(key.vkCode, key.scanCode, state, characters, 0) != 1) return 0;
  return IsPrintableAscii(characters[0]) ? characters[0] : 0;
}

}  // namespace

HMODULE GetOwnModule() {
  static const HMODULE module = [] {
    static const int anchor = 0;
    MEMORY_BASIC_INFORMATION memory = {};
    VirtualQuery(&anchor, &memory, sizeof memory);
    return static_cast<HMODULE>(memory.AllocationBase);
  }();
  return module;
}

CSecEdit::~CSecEdit() {
  Stop();
  for (int slot = 0; slot < kHookSlots; ++slot) std::ignore = RemoveHook(slot);
  Detach();
}

bool CSecEdit::Attach(HWND edit) {
  if (!IsWindow(edit)) return false;
  Detach();
  if (!SetPropW(edit, kProperty, this)) return false;
  window_ = edit;
  previous_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
  return true;
}

// A window that is gone has taken its procedure and property along.
void CSecEdit::Detach() {
  if (IsWindow(window_)) {
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    RemovePropW(window_, kProperty);
  }
  window_ = nullptr;
}

void CSecEdit::SetText(const SecureWString& text, bool keepSelection) {
  SecureWString copy = text;
  hidden_.Store(copy);
  if (!IsWindow(window_)) return;
  SetWindowTextW(window_, std::wstring(text.size(), kStar).c_str());
  Default(EM_SETSEL, 0, -1);
  if (!keepSelection) Default(EM_SETSEL, text.size(), text.size());
}

void CSecEdit::NotifyParent() {
  hidden_.Clear();
  if (!IsWindow(window_)) return;
  SetWindowTextW(window_, L"");
  PostChange();
}

LRESULT CALLBACK CSecEdit::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* edit = static_cast<CSecEdit*>(GetPropW(window, kProperty));
  if (!edit) return DefWindowProcW(window, message, wParam, lParam);
  return edit->WndProc(message, wParam, lParam);
}

LRESULT CSecEdit::Default(UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(previous_, window_, message, wParam, lParam);
}

LRESULT CSecEdit::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
    case WM_KILLFOCUS:
      Stop();
      break;
    case WM_SETFOCUS:
      OnSetFocus();
      break;
    case WM_GETDLGCODE:
      if (OsInfo::Get().IsLaterThanWin7()) return kDialogCodes;
      break;
    case EM_CANUNDO:
      return 0;
    // Anything that would change the stars without a key leaves them alone.
    case EM_UNDO:
    case WM_UNDO:
    case WM_PASTE:
    case WM_CUT:
    case WM_CLEAR:
    case EM_REPLACESEL:
      return 1;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_CONTEXTMENU:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
      if (!active_) return 1;
      if (message == WM_KEYDOWN && wParam == VK_DELETE) {
        return ForwardDeletion(message, wParam, lParam, EditKind::kDeleteForward);
      }
      if (message == WM_KEYDOWN && wParam == VK_INSERT) return 0;  // Shift+Insert pastes.
      if (message != WM_CHAR) break;
      if (wParam == VK_BACK)
        return ForwardDeletion(message, wParam, lParam, EditKind::kDeleteBackward);
      // Ctrl+V, Ctrl+X, other control characters and anything beyond ASCII stop here.
      return IsPrintableAscii(static_cast<wchar_t>(wParam))
                 ? TypeCharacter(static_cast<wchar_t>(wParam))
                 : 0;
  }
  return Default(message, wParam, lParam);
}

LRESULT CSecEdit::TypeCharacter(wchar_t character) {
  const Selection before = CurrentSelection();
  const LRESULT result = Default(WM_CHAR, kStar, 0);
  const Selection after = CurrentSelection();
  if (after.start == before.start && after.end == before.end) return 0;
  ApplyEdit(EditKind::kInsert, character, before);
  return result;
}

LRESULT CSecEdit::ForwardDeletion(UINT message, WPARAM wParam, LPARAM lParam, EditKind kind) {
  const Selection before = CurrentSelection();
  const LRESULT result = Default(message, wParam, lParam);
  const Selection after = CurrentSelection();
  if (kind == EditKind::kDeleteBackward && after.start == before.start && after.end == before.end) {
    return 0;
  }
  ApplyEdit(kind, kStar, before);
  return result;
}

void CSecEdit::ApplyEdit(EditKind kind, wchar_t character, Selection before) {
  const auto limit = static_cast<size_t>(Default(EM_GETLIMITTEXT, 0, 0));
  const auto visible = static_cast<size_t>(GetWindowTextLengthW(window_));
  SecureWString text = hidden_.Reveal();
  if (!ReplayEdit(text, kind, character, before, visible, limit)) return;
  hidden_.Store(text);
  PostChange();
}

Selection CSecEdit::CurrentSelection() const {
  DWORD start = 0, end = 0;
  CallWindowProcW(previous_, window_, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                  reinterpret_cast<LPARAM>(&end));
  return start <= end ? Selection{start, end} : Selection{end, start};
}

void CSecEdit::PostChange() const {
  const int id = GetWindowLongW(window_, GWL_ID) & 0xFFFF;
  PostMessageW(GetParent(window_), WM_COMMAND, MAKEWPARAM(id, SEN_CHANGE),
               reinterpret_cast<LPARAM>(window_));
}

void CSecEdit::OnSetFocus() {
  active_ = GetWindowLongW(window_, GWL_STYLE) & WS_VISIBLE;
  if (!active_) return;
  g_current = this;
  std::ignore = InstallHook(0);
  for (UINT_PTR id = 1; id <= kHookSlots; ++id) SetTimer(window_, id, kTimerPeriodMs, TimerProc);
}

void CSecEdit::Stop() {
  if (IsWindow(window_)) {
    for (UINT_PTR id = 1; id <= kHookSlots; ++id) KillTimer(window_, id);
  }
  if (g_current == this) g_current = nullptr;
  for (int slot = 0; slot < kHookSlots; ++slot) std::ignore = RemoveHook(slot);
}

bool CSecEdit::InstallHook(int slot) {
  if (hooks_[slot]) return true;
  hooks_[slot] = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHook, GetOwnModule(), 0);
  return hooks_[slot] != nullptr;
}

bool CSecEdit::RemoveHook(int slot) {
  if (!hooks_[slot]) return true;
  if (!UnhookWindowsHookEx(hooks_[slot])) return false;
  hooks_[slot] = nullptr;
  return true;
}

// Each tick puts one of the three hooks back at the head of the chain, so that a hook installed
// later cannot see the keys first for long, and one of ours is always in place.
void CALLBACK CSecEdit::TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  CSecEdit* edit = g_current;
  if (!edit || id < 1 || id > kHookSlots) return;
  const int slot = static_cast<int>(id) - 1;
  const bool othersHold = std::ranges::any_of(
      edit->hooks_, [&](HHOOK hook) { return hook && hook != edit->hooks_[slot]; });
  if (othersHold && edit->RemoveHook(slot)) std::ignore = edit->InstallHook(slot);
  if (!edit->hooks_[slot]) std::ignore = edit->InstallHook(slot);
}

LRESULT CALLBACK CSecEdit::KeyboardHook(int code, WPARAM message, LPARAM key) {
  CSecEdit* edit = g_current;
  const auto& record = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(key);
  if (code != HC_ACTION || (message != WM_KEYDOWN && message != WM_KEYUP) || !edit ||
      GetFocus() != edit->window_) {
    return CallNextHookEx(nullptr, code, message, key);
  }
  // The Windows key with L still locks the workstation.
  if (record.vkCode == 'L' && WindowsKeyDown()) return CallNextHookEx(nullptr, code, message, key);
  const wchar_t character = PrintableCharacter(record);
  if (!character) return CallNextHookEx(nullptr, code, message, key);
  if (message == WM_KEYDOWN) edit->TypeCharacter(character);
  return 1;
}

}  // namespace zorv::tokmod
