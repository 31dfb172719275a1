#include "tokmod/providers/ui/drawing.h"

namespace zorv::tokmod {

void FillBox(HDC dc, const RECT& rect, COLORREF colour) {
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

void FrameBox(HDC dc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight) {
  const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
  FillBox(dc, {rect.left, rect.top, rect.right - 1, rect.top + 1}, topLeft);
  FillBox(dc, {rect.left, rect.top, rect.left + 1, rect.bottom - 1}, topLeft);
  FillBox(dc, {rect.left + width - 1, rect.top, rect.right, rect.bottom}, bottomRight);
  FillBox(dc, {rect.left, rect.top + height - 1, rect.right, rect.bottom}, bottomRight);
}

RECT Deflated(RECT rect, int dx, int dy) {
  InflateRect(&rect, -dx, -dy);
  return rect;
}

DoubleBuffer::DoubleBuffer(HDC target, const RECT& rect)
    : target_(target),
      rect_(rect),
      memory_(CreateCompatibleDC(target)),
      bitmap_(CreateCompatibleBitmap(target, rect.right - rect.left, rect.bottom - rect.top)),
      previous_(SelectObject(memory_, bitmap_)) {}

DoubleBuffer::~DoubleBuffer() {
  BitBlt(target_, rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top,
         memory_, 0, 0, SRCCOPY);
  SelectObject(memory_, previous_);
  DeleteObject(bitmap_);
  DeleteDC(memory_);
}

}  // namespace zorv::tokmod
