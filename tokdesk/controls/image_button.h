#pragma once

#include "tokdesk/controls/picture_button.h"

namespace zorv::tokdesk {

// A button with its caption on top and its picture stretched over the rest.
class CImageButton : public CPictureButton {
  void PaintFace(HDC dc, const winkit::Image& image) override {
    RECT rest = ClientRect();
    if (TextLength() > 0) {
      rest.top += winkit::MeasureText(Text(), winkit::MakeFont({}).Get(), DT_SINGLELINE).cy;
      PaintCaption(dc, DT_TOP);
    }
    PaintImage(dc, image, rest);
  }
};

}  // namespace zorv::tokdesk
