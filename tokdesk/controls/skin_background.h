#pragma once

#include "winkit/image.h"
#include "winkit/window.h"

namespace zorv::tokdesk {

// The picture that gives a frameless dialog its look and its size.
class CSkinBackground {
 public:
  // A picture that is missing or cannot be read leaves the previous one in place.
  void Load(int imageId) {
    if (winkit::Image image = winkit::Image::FromResource(imageId)) m_image = std::move(image);
  }

  void ApplySize(const winkit::Window& dialog) const {
    if (!m_image) return;
    const RECT bounds = m_image.Bounds();
    SetWindowPos(dialog.Handle(), nullptr, 0, 0, bounds.right, bounds.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // For WM_ERASEBKGND. False when there is no picture.
  bool Draw(HDC dc) const {
    m_image.Draw(dc, m_image.Bounds());
    return static_cast<bool>(m_image);
  }

 private:
  winkit::Image m_image;
};

}  // namespace zorv::tokdesk
