#include "winkit/gdi.h"

#include "winkit/window.h"

namespace zorv::winkit {
namespace {

constexpr int kTenthsOfPointPerInch = 720;

UniqueDc ScreenLikeDc() { return UniqueDc(CreateCompatibleDC(nullptr)); }

}  // namespace

BackBuffer::BackBuffer(HDC target, const RECT& client)
    : target_(target),
      client_(client),
      bitmap_(CreateCompatibleBitmap(target, client.right, client.bottom)),
      dc_(CreateCompatibleDC(target)) {
  SelectObject(Dc(), bitmap_.Get());
}

BackBuffer::~BackBuffer() {
  BitBlt(target_, 0, 0, client_.right, client_.bottom, Dc(), 0, 0, SRCCOPY);
}

UniqueFont MakeFont(const FontSpec& spec) {
  LOGFONTW font = {};
  const int pixelsPerInch = GetDeviceCaps(ScreenLikeDc().Get(), LOGPIXELSY);
  font.lfHeight = -(spec.tenthsOfPoint * pixelsPerInch / kTenthsOfPointPerInch);
  font.lfWeight = spec.weight;
  font.lfCharSet = DEFAULT_CHARSET;
  std::wstring_view(spec.face).copy(font.lfFaceName, LF_FACESIZE - 1);
  return UniqueFont(CreateFontIndirectW(&font));
}

void PaintText(HDC dc, std::wstring_view text, RECT rect, const TextStyle& style, UINT format) {
  const UniqueFont font = MakeFont(style.font);
  const SavedDc saved(dc);
  SelectObject(dc, font.Get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, style.colour);
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect, format);
}

SIZE MeasureText(std::wstring_view text, HFONT font, UINT format, int maxWidth) {
  const UniqueDc dc = ScreenLikeDc();
  SelectObject(dc.Get(), font);
  RECT rect = RectAt(0, 0, maxWidth, 0);
  DrawTextW(dc.Get(), text.data(), static_cast<int>(text.size()), &rect, format | DT_CALCRECT);
  return {rect.right, rect.bottom};
}

void FillColour(HDC dc, const RECT& rect, COLORREF colour) {
  SetDCBrushColor(dc, colour);
  FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

}  // namespace zorv::winkit
