#pragma once

#include "winkit/window.h"

namespace zorv::winkit {

// Has the parent paint what lies behind `child` onto `dc`, in the child's client coordinates.
// Asking each time, instead of keeping a picture, means that no stale pixels can show.
void PaintParentBackground(HWND child, HDC dc);

// A control that paints itself, without flicker, over whatever its parent shows behind it.
class PaintedWindow : public Window {
 protected:
  virtual void Paint(HDC dc) = 0;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Paints the ground and the content through a back buffer.
  void PaintBuffered(HDC target);
  // Whether the pointer is a hand over the control.
  virtual bool WantsHandCursor() const { return false; }
};

}  // namespace zorv::winkit
