#pragma once

#include <optional>
#include <vector>

#include "base/win32.h"

namespace zorv::tokmod {

// A key that the soft keyboard produced: a printable character, or with `control` one of VK_BACK,
// VK_HOME, VK_END and VK_DELETE.
struct SoftKey {
  wchar_t code;
  bool control;
};

// An on-screen keyboard drawn into part of a dialog's client area, for typing a PIN with the mouse.
// The digit keys take a new random order at every Layout.
class CSoftKeyboard {
 public:
  // The part of a client area that the dialogs give the keyboard: the bottom, inside a margin.
  static RECT AreaIn(const RECT& client);

  // Builds the keys anew inside `area` of the window's client area.
  void Layout(HWND window, const RECT& area);
  void Clear();
  bool Empty() const { return keys_.empty(); }

  void Paint(HDC dc) const;
  bool HitTest(POINT point) const { return PtInRect(&area_, point); }
  // Shift and Caps only change state; a click between keys produces nothing.
  std::optional<SoftKey> OnClick(POINT point);

  // Where the key with that unshifted character is, for a caller that clicks it.
  std::optional<RECT> KeyRect(wchar_t character) const;

 private:
  enum Function : wchar_t { kCaps = 1, kShift, kBackspace, kHome, kEnd, kDelete };
  struct Key {
    wchar_t normal;   // 0 for a function key
    wchar_t shifted;  // the function code of a function key
    int width;        // in tenths of a unit; negative reaches the right edge
    RECT rect;
  };

  void AddRow(std::initializer_list<Key> keys);
  void AddDigits();
  void PlaceKeys();
  void DrawKey(HDC dc, const Key& key, bool pressed) const;
  void Redraw(const Key& key, bool pressed) const;
  bool IsPressed(const Key& key) const;

  std::vector<std::vector<Key>> rows_;
  std::vector<Key*> keys_;
  bool shift_ = false;
  bool caps_ = false;
  HWND window_ = nullptr;
  RECT area_ = {};
};

}  // namespace zorv::tokmod
