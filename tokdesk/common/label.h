#pragma once

#include "winkit/gdi.h"
#include "winkit/painted_window.h"

namespace zorv::desk {

// A static text with a font and colour of its own, drawn over whatever lies behind it.
class CLabel : public winkit::PaintedWindow {
 public:
  void SetTextColour(COLORREF colour) { SetStyle({m_style.font, colour}); }
  void SetFont(const winkit::FontSpec& font) { SetStyle({font, m_style.colour}); }
  void SetStyle(const winkit::TextStyle& style);
  // DrawText flags, added to DT_WORDBREAK.
  void SetTextFormat(UINT format);
  // A link shows the hand and reports a click to its parent as STN_CLICKED. Call it once attached.
  void MakeLink();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnAttached() override { ModifyStyle(SS_TYPEMASK, SS_OWNERDRAW); }
  void Paint(HDC dc) override;
  bool WantsHandCursor() const override { return m_link; }

 private:
  bool m_link = false;
  UINT m_format = 0;
  winkit::TextStyle m_style;
};

}  // namespace zorv::desk
