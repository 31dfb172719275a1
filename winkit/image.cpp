#include "winkit/image.h"

#include <png.h>

#include "winkit/resource.h"
#include "winkit/window.h"

namespace zorv::winkit {
namespace {

constexpr BYTE kGreyOpacity = 90;

RGBQUAD Premultiplied(RGBQUAD pixel) {
  const auto scale = [&](BYTE channel) { return BYTE((channel * pixel.rgbReserved + 127) / 255); };
  return {scale(pixel.rgbBlue), scale(pixel.rgbGreen), scale(pixel.rgbRed), pixel.rgbReserved};
}

RGBQUAD Grey(RGBQUAD pixel) {
  const auto luma = BYTE((299 * pixel.rgbRed + 587 * pixel.rgbGreen + 114 * pixel.rgbBlue) / 1000);
  return {luma, luma, luma, pixel.rgbReserved};
}

}  // namespace

Image Image::Blank(SIZE size) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size.cx;
  info.bmiHeader.biHeight = -size.cy;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  Image image;
  image.bitmap_.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!image) return {};
  image.size_ = size;
  image.pixels_ = {static_cast<RGBQUAD*>(bits), static_cast<size_t>(size.cx) * size.cy};
  return image;
}

Image Image::FromPng(ByteView png) {
  png_image reader = {};
  reader.version = PNG_IMAGE_VERSION;
  const ScopeExit release([&] { png_image_free(&reader); });
  if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) return {};
  reader.format = PNG_FORMAT_BGRA;
  Image image = Blank({static_cast<LONG>(reader.width), static_cast<LONG>(reader.height)});
  if (!image || !png_image_finish_read(&reader, nullptr, image.pixels_.data(), 0, nullptr)) {
    return {};
  }
  std::ranges::transform(image.pixels_, image.pixels_.begin(), Premultiplied);
  return image;
}

Image Image::FromResource(int id) { return FromPng(ResourceBytes(L"Image", id)); }

void Image::DrawGrey(HDC dc, const RECT& rect) const {
  const Image grey = Blank(size_);
  if (!grey) return;
  std::ranges::transform(pixels_, grey.pixels_.begin(), Grey);
  grey.Blend(dc, rect, kGreyOpacity);
}

void Image::Blend(HDC dc, const RECT& rect, BYTE opacity) const {
  if (!bitmap_) return;
  const UniqueDc source(CreateCompatibleDC(dc));
  SelectObject(source.Get(), bitmap_.Get());
  GdiAlphaBlend(dc, rect.left, rect.top, Width(rect), Height(rect), source.Get(), 0, 0, size_.cx,
                size_.cy, {AC_SRC_OVER, 0, opacity, AC_SRC_ALPHA});
}

}  // namespace zorv::winkit
