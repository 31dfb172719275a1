#pragma once

#include "winkit/image.h"
#include "winkit/painted_window.h"

namespace zorv::tokdesk {

// The resource ids of a button's pictures; 0 is none.
struct ButtonImages {
  int normal = 0;
  int hover = 0;
  int selected = 0;
};

// What the skinned buttons share: a picture for each state, hover tracking and the focus mark.
class CPictureButton : public winkit::PaintedWindow {
 public:
  void SetImages(const ButtonImages& images);
  void SetSelected(bool selected);
  bool IsSelected() const { return m_selected; }
  void SetTextColour(COLORREF colour);

 protected:
  // Called only when the current state has a picture.
  virtual void PaintFace(HDC dc, const winkit::Image& image) = 0;
  // Where the focus mark goes; it must cross no caption.
  virtual RECT FocusArea() const;

  // Both are grey while the button is disabled.
  void PaintImage(HDC dc, const winkit::Image& image, const RECT& rect) const;
  void PaintCaption(HDC dc, UINT format) const;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnAttached() override { ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW); }
  void DrawItem(const DRAWITEMSTRUCT& item) override { PaintBuffered(item.hDC); }
  void Paint(HDC dc) override;
  bool WantsHandCursor() const override { return IsEnabled(); }

 private:
  void SetHover(bool hover);

  winkit::Image m_normal, m_hovered, m_chosen;
  COLORREF m_textColour = RGB(0, 0, 0);
  bool m_hover = false;
  bool m_selected = false;
};

}  // namespace zorv::tokdesk
