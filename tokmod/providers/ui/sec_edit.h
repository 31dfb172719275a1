#pragma once

#include <array>

#include "base/win32.h"
#include "tokmod/providers/ui/hidden_text.h"

namespace zorv::tokmod {

// The notification code of WM_COMMAND that a CSecEdit posts to its parent after each change.
inline constexpr WORD SEN_CHANGE = 0x0F47;

// Takes over an EDIT control of a dialog for a PIN. The window only ever holds one "*" per
// character: while the field has the focus, a low-level keyboard hook takes each printable key
// before any window sees it, and the real characters live in a HiddenText. Paste, cut, undo,
// context menus and characters outside printable ASCII are refused, so that stars and text always
// agree. Everything runs on the thread of the dialog. Destroy the window before the object.
class CSecEdit {
 public:
  CSecEdit() = default;
  CSecEdit(const CSecEdit&) = delete;
  ~CSecEdit();

  // False when the window is gone or cannot be subclassed. A field whose window has gone may be
  // attached to the next one, and keeps its text.
  bool Attach(HWND edit);

  SecureWString GetText() const { return hidden_.Reveal(); }
  // Posts no notification. Selects the stars when `keepSelection`, else puts the caret at the end.
  void SetText(const SecureWString& text, bool keepSelection);
  // Empties the field and posts SEN_CHANGE, so that the dialog sees it cleared.
  void NotifyParent();

 private:
  static constexpr int kHookSlots = 3;

  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK KeyboardHook(int code, WPARAM message, LPARAM key);
  static void CALLBACK TimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);
  // Gives the field a star for `character` and records the character if the field took it.
  LRESULT TypeCharacter(wchar_t character);
  LRESULT ForwardDeletion(UINT message, WPARAM wParam, LPARAM lParam, EditKind kind);
  void ApplyEdit(EditKind kind, wchar_t character, Selection before);
  Selection CurrentSelection() const;
  void PostChange() const;

  void OnSetFocus();
  void Stop();
  bool InstallHook(int slot);
  bool RemoveHook(int slot);
  void Detach();

  HWND window_ = nullptr;
  WNDPROC previous_ = nullptr;
  bool active_ = false;
  HiddenText hidden_;
  std::array<HHOOK, kHookSlots> hooks_ = {};
};

// The module that holds this code, its dialog templates and its hooks.
HMODULE GetOwnModule();

}  // namespace zorv::tokmod
