#pragma once

#include <algorithm>

#include "tokdesk/controls/picture_button.h"

namespace zorv::tokdesk {

// A button with its caption on top and its picture stretched over the rest.
class CImageButton : public CPictureButton {
  void PaintFace(HDC dc, const winkit::Image& image) override {
    if (TextLength() > 0) PaintCaption(dc, DT_TOP);
    PaintImage(dc, image, Centred(image.Bounds(), PictureArea()));
  }

  RECT FocusArea() const override { return PictureArea(); }

  // All but the caption's line.
  RECT PictureArea() const {
    RECT rest = ClientRect();
    if (TextLength() > 0)
      rest.top += winkit::MeasureText(Text(), winkit::MakeFont({}).Get(), DT_SINGLELINE).cy;
    return rest;
  }

  // The picture at its own size, or smaller where the room is less.
  static RECT Centred(const RECT& picture, const RECT& room) {
    const int width = std::min<int>(winkit::Width(room), picture.right);
    const int height = std::min<int>(winkit::Height(room), picture.bottom);
    return winkit::RectAt(room.left + (winkit::Width(room) - width) / 2,
                          room.top + (winkit::Height(room) - height) / 2, width, height);
  }
};

}  // namespace zorv::tokdesk
