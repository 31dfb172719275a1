#pragma once

#include "base/secure_memory.h"
#include "base/win32.h"
#include "tokmod/providers/ui/soft_keyboard.h"

namespace zorv::tokmod {

// The PIN field that the soft keyboard types into: an owner-drawn button over the PIN edit, which
// shows one dot per character and a caret. The dialog forwards its WM_DRAWITEM.
class CSKEditor {
 public:
  void Attach(HWND button) { window_ = button; }
  HWND Window() const { return window_; }

  const SecureWString& Text() const { return text_; }
  // Cut to the maximum length; the caret goes to `caret`, or to the end.
  void SetText(const SecureWString& text, size_t caret = SIZE_MAX);
  void Clear();
  void SetMaxLength(size_t length) { maxLength_ = length; }
  void SetActive(bool active);

  void OnKey(const SoftKey& key);
  void Draw(const DRAWITEMSTRUCT& item) const;

 private:
  void Redraw() const;

  HWND window_ = nullptr;
  SecureWString text_;
  size_t caret_ = 0;
  size_t maxLength_ = 0;  // 0: none
  bool active_ = false;
};

}  // namespace zorv::tokmod
