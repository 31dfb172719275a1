#include "tokdesk/controls/picture_button.h"

#include "tokdesk/controls/skin.h"

namespace zorv::tokdesk {

using winkit::Image;

void CPictureButton::SetImages(const ButtonImages& images) {
  m_normal = Image::FromResource(images.normal);
  m_hovered = Image::FromResource(images.hover);
  m_chosen = Image::FromResource(images.selected);
  Invalidate();
}

void CPictureButton::SetSelected(bool selected) {
  m_selected = selected;
  Invalidate();
}

void CPictureButton::SetTextColour(COLORREF colour) {
  m_textColour = colour;
  Invalidate();
}

void CPictureButton::SetHover(bool hover) {
  if (hover == m_hover) return;
  m_hover = hover;
  TRACKMOUSEEVENT tracking = {sizeof tracking, TME_LEAVE, Handle(), 0};
  if (hover) TrackMouseEvent(&tracking);
  Invalidate();
}

LRESULT CPictureButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE) SetHover(true);
  if (message == WM_MOUSELEAVE || message == WM_ENABLE) SetHover(false);
  if (message == WM_UPDATEUISTATE || message == WM_ENABLE) Invalidate();
  return PaintedWindow::WindowProc(message, wParam, lParam);
}

void CPictureButton::Paint(HDC dc) {
  const Image& image = m_selected ? m_chosen : m_hover && m_hovered ? m_hovered : m_normal;
  if (!image) return;
  PaintFace(dc, image);
  if (GetFocus() == Handle() && !(Send(WM_QUERYUISTATE) & UISF_HIDEFOCUS)) {
    const RECT rect = FocusArea();
    DrawFocusRect(dc, &rect);
  }
}

RECT CPictureButton::FocusArea() const {
  RECT rect = ClientRect();
  InflateRect(&rect, -2, -2);
  return rect;
}

void CPictureButton::PaintImage(HDC dc, const Image& image, const RECT& rect) const {
  IsEnabled() ? image.Draw(dc, rect) : image.DrawGrey(dc, rect);
}

void CPictureButton::PaintCaption(HDC dc, UINT format) const {
  winkit::PaintText(dc, Text(), ClientRect(),
                    {.colour = IsEnabled() ? m_textColour : kDisabledGrey},
                    format | DT_CENTER | DT_SINGLELINE);
}

}  // namespace zorv::tokdesk
