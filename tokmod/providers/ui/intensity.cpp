#include "tokmod/providers/ui/intensity.h"

#include <algorithm>
#include <iterator>

#include "tokmod/providers/ui/drawing.h"

namespace zorv::tokmod {

void CIntensity::Draw(const DRAWITEMSTRUCT& item) const {
  DoubleBuffer buffer(item.hDC, item.rcItem);
  const HDC dc = buffer.Dc();
  const RECT rect = buffer.Local();
  FillBox(dc, rect, GetSysColor(COLOR_BTNFACE));
  if ((item.itemState & ODS_SELECTED) && !(item.itemState & ODS_DISABLED)) {
    const UniqueGdiObject pen(CreatePen(PS_SOLID, 2, GetSysColor(COLOR_BTNHIGHLIGHT)));
    const HGDIOBJ oldPen = SelectObject(dc, pen.Get());
    const RECT arc = Deflated(rect, 2, 2);
    Arc(dc, arc.left, arc.top, arc.right, arc.bottom, arc.left, arc.bottom, arc.right, arc.top);
    SelectObject(dc, oldPen);
  }

  const LONG diameter = std::min(rect.right, rect.bottom);
  const LONG left = (rect.right - diameter) / 2, top = (rect.bottom - diameter) / 2;
  const UniqueGdiObject brush(CreateSolidBrush(colour_));
  const HGDIOBJ oldBrush = SelectObject(dc, brush.Get());
  const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  Ellipse(dc, left, top, left + diameter + 1, top + diameter + 1);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);

  wchar_t caption[21] = {};
  const int length = GetWindowTextW(window_, caption, std::size(caption));
  if (length == 0) return;
  const UniqueGdiObject font(CreateFontW(16, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, DEFAULT_CHARSET,
                                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                         DEFAULT_PITCH, L"Times New Roman"));
  const HGDIOBJ oldFont = SelectObject(dc, font.Get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT text = rect;
  DrawTextW(dc, caption, length, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, oldFont);
}

}  // namespace zorv::tokmod
