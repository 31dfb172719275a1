#pragma once

#include <span>

#include "base/bytes.h"
#include "winkit/gdi.h"

namespace zorv::winkit {

// A picture with an alpha channel. An empty one draws nothing.
class Image {
 public:
  // Empty when the bytes are no PNG.
  static Image FromPng(ByteView png);
  // A PNG among this module's resources of type "Image".
  static Image FromResource(int id);

  explicit operator bool() const { return static_cast<bool>(bitmap_); }
  RECT Bounds() const { return {0, 0, size_.cx, size_.cy}; }

  // Stretches the picture into `rect`.
  void Draw(HDC dc, const RECT& rect) const { Blend(dc, rect, 255); }
  // Pale and without colour, for a disabled control.
  void DrawGrey(HDC dc, const RECT& rect) const;

 private:
  static Image Blank(SIZE size);
  void Blend(HDC dc, const RECT& rect, BYTE opacity) const;

  UniqueBitmap bitmap_;
  SIZE size_ = {};
  std::span<RGBQUAD> pixels_;  // The bitmap's memory, premultiplied by alpha.
};

}  // namespace zorv::winkit
