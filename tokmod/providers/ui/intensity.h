#pragma once

#include "base/win32.h"

namespace zorv::tokmod {

// One round lamp of the PIN-strength meter: an owner-drawn button in its own colour, with its
// caption in white. The dialog forwards its WM_DRAWITEM.
class CIntensity {
 public:
  void Attach(HWND button, COLORREF colour) {
    window_ = button;
    colour_ = colour;
  }
  HWND Window() const { return window_; }
  void Draw(const DRAWITEMSTRUCT& item) const;

 private:
  HWND window_ = nullptr;
  COLORREF colour_ = GetSysColor(COLOR_BTNFACE);
};

}  // namespace zorv::tokmod
