#include "tokmod/providers/ui/sk_editor.h"

#include "tokmod/providers/ui/drawing.h"

namespace zorv::tokmod {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);
constexpr COLORREF kFrameDark = RGB(150, 150, 150), kFrameLight = RGB(220, 220, 220);

}  // namespace

void CSKEditor::SetText(const SecureWString& text, size_t caret) {
  text_ = text;
  if (maxLength_ && text_.size() > maxLength_) text_.resize(maxLength_);
  caret_ = std::min(caret, text_.size());
  Redraw();
}

void CSKEditor::Clear() {
  Wipe(text_);
  caret_ = 0;
  Redraw();
}

void CSKEditor::SetActive(bool active) {
  active_ = active;
  Redraw();
}

void CSKEditor::OnKey(const SoftKey& key) {
  if (key.control) {
    switch (key.code) {
      case VK_BACK:
        if (caret_ > 0) text_.erase(--caret_, 1);
        break;
      case VK_DELETE:
        if (caret_ < text_.size()) text_.erase(caret_, 1);
        break;
      case VK_HOME:
        caret_ = 0;
        break;
      case VK_END:
        caret_ = text_.size();
        break;
    }
  } else if (!maxLength_ || text_.size() < maxLength_) {
    text_.insert(caret_++, 1, key.code);
  }
  Redraw();
}

void CSKEditor::Redraw() const {
  if (window_) InvalidateRect(window_, nullptr, FALSE);
}

// A sunken white box with one dot per character, as many as fit, and the caret when active.
void CSKEditor::Draw(const DRAWITEMSTRUCT& item) const {
  const RECT whole = item.rcItem;
  const LONG height = whole.bottom - whole.top, width = whole.right - whole.left;
  const LONG cell = std::max<LONG>(height - 12, 4), diameter = std::max<LONG>(height - 14, 2);
  const size_t cells = static_cast<size_t>(std::max<LONG>((width - 8) / cell, 1));

  DoubleBuffer buffer(item.hDC, whole);
  const HDC dc = buffer.Dc();
  RECT box = buffer.Local();
  FrameBox(dc, box, kFrameDark, kWhite);
  box = Deflated(box, 1, 1);
  FrameBox(dc, box, kFrameDark, kFrameLight);
  FillBox(dc, Deflated(box, 1, 1), kWhite);

  // The dots scroll so that the caret stays in view.
  const size_t first = caret_ >= cells ? caret_ - cells + 1 : 0;
  const size_t shown = std::min(text_.size() - std::min(first, text_.size()), cells);
  const HGDIOBJ brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  const HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  const LONG top = (height - diameter) / 2, origin = 4;
  for (size_t i = 0; i < shown; ++i) {
    const LONG left = origin + static_cast<LONG>(i) * cell + (cell - diameter) / 2;
    Ellipse(dc, left, top, left + diameter, top + diameter);
  }
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  if (active_) {
    const LONG x = origin + static_cast<LONG>(caret_ - first) * cell;
    FillBox(dc, {x, 4, x + 1, height - 4}, kBlack);
  }
}

}  // namespace zorv::tokmod
