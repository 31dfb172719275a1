#include "tokdesk/common/label.h"

namespace zorv::desk {

void CLabel::SetStyle(const winkit::TextStyle& style) {
  m_style = style;
  Invalidate();
}

void CLabel::SetTextFormat(UINT format) {
  m_format = format;
  Invalidate();
}

void CLabel::MakeLink() {
  m_link = true;
  ModifyStyle(0, SS_NOTIFY);
}

LRESULT CLabel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCHITTEST) return HTCLIENT;
  if (message == WM_LBUTTONDOWN && !m_link) return 0;
  return PaintedWindow::WindowProc(message, wParam, lParam);
}

void CLabel::Paint(HDC dc) {
  winkit::PaintText(dc, Text(), ClientRect(), m_style, m_format | DT_WORDBREAK);
}

}  // namespace zorv::desk
