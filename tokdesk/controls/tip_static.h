#pragma once

#include <algorithm>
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

  // The index of the picture to show. A level beyond the pictures keeps the one shown and counts
  // as the last for the tooltip.
  void SetLevel(size_t level) {
    m_tipLevel = std::min(level, kLevels - 1);
    if (level < kLevels) m_level = level;
    Invalidate();
  }

  // Counts the other way round: 0 for the last level.
  size_t GetTipIndex() const { return kLevels - 1 - m_tipLevel; }

 private:
  void OnAttached() override { ModifyStyle(SS_TYPEMASK, SS_OWNERDRAW | SS_NOTIFY); }
  bool WantsHandCursor() const override { return true; }
  void Paint(HDC dc) override { m_images[m_level].Draw(dc, m_images[m_level].Bounds()); }

  std::array<winkit::Image, kLevels> m_images;
  size_t m_level = 0;
  size_t m_tipLevel = 0;
};

}  // namespace zorv::tokdesk
