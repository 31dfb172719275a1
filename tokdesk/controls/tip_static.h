#pragma once

#include <array>

#include "winkit/image.h"
#include "winkit/painted_window.h"

namespace zorv::tokdesk {

// The health indicator: one of three pictures, which reports clicks to its parent.
class CTipStatic : public winkit::PaintedWindow {
 public:
  static constexpr size_t kLevels = 3;

  void SetImages(const std::array<int, kLevels>& imageIds) {
    std::ranges::transform(imageIds, m_images.begin(), winkit::Image::FromResource);
  }

  // The index of the picture to show; one without a picture is ignored.
  void SetLevel(size_t level) {
    if (level < kLevels) m_level = level;
    Invalidate();
  }

  // Counts the other way round: 0 for the last picture.
  size_t GetTipIndex() const { return kLevels - 1 - m_level; }

 private:
  void OnAttached() override { ModifyStyle(SS_TYPEMASK, SS_OWNERDRAW | SS_NOTIFY); }
  bool WantsHandCursor() const override { return true; }
  void Paint(HDC dc) override { m_images[m_level].Draw(dc, m_images[m_level].Bounds()); }

  std::array<winkit::Image, kLevels> m_images;
  size_t m_level = 0;
};

}  // namespace zorv::tokdesk
