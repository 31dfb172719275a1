#pragma once

#include "base/unique_resource.h"

// The few drawing steps of the library's own controls.
namespace zorv::tokmod {

using UniqueGdiObject = UniqueResource<HGDIOBJ, DeleteObject>;

void FillBox(HDC dc, const RECT& rect, COLORREF colour);
// One-pixel lines: top and left in `topLeft`, right and bottom in `bottomRight`.
void FrameBox(HDC dc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight);
RECT Deflated(RECT rect, int dx, int dy);

// A memory surface of `rect`'s size, copied onto `target` at `rect` at the end of its scope.
class DoubleBuffer {
 public:
  DoubleBuffer(HDC target, const RECT& rect);
  DoubleBuffer(const DoubleBuffer&) = delete;
  ~DoubleBuffer();

  HDC Dc() const { return memory_; }
  // `rect` moved to the buffer's own origin.
  RECT Local() const { return {0, 0, rect_.right - rect_.left, rect_.bottom - rect_.top}; }

 private:
  HDC target_;
  RECT rect_;
  HDC memory_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
};

}  // namespace zorv::tokmod
