#pragma once

#include "tokdesk/controls/picture_button.h"

namespace zorv::tokdesk {

// A push button: its picture stretched over it, its caption in the middle.
class CSkinButton : public CPictureButton {
 public:
  // Unlike SetEnabled, which greys the button, false leaves nothing of it to see.
  void Enable(bool enabled) {
    m_drawContent = enabled;
    SetEnabled(enabled);
    Invalidate();
  }

 private:
  void PaintFace(HDC dc, const winkit::Image& image) override {
    if (!m_drawContent) return;
    PaintImage(dc, image, ClientRect());
    PaintCaption(dc, DT_VCENTER);
  }

  bool m_drawContent = true;
};

}  // namespace zorv::tokdesk
