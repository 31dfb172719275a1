/*
 * Draws a tiny PNG made in memory into an off-screen bitmap and reads pixels back, to check alpha,
 * stretching and grey; broken input must give an empty image.
 */
#include "winkit/image.h"

#include <gtest/gtest.h>
#include <png.h>

#include "winkit/window.h"

namespace zorv::winkit {
namespace {

// Opaque red, half-transparent blue and a transparent pixel.
Bytes ThreePixelPng() {
  const uint8_t pixels[] = {255, 0, 0, 255, 0, 0, 255, 128, 0, 255, 0, 0};
  png_image image = {
      .version = PNG_IMAGE_VERSION, .width = 3, .height = 1, .format = PNG_FORMAT_RGBA};
  Bytes png(200);
  size_t size = png.size();
  // Takes the buffer's room in size and leaves the written length there.
  EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, nullptr));
  png.resize(size);
  return png;
}

TEST(ImageTest, DrawsWithAlphaStretchedAndGrey) {
  const UniqueBitmap bitmap(CreateBitmap(30, 20, 1, 32, nullptr));
  // Declared after the bitmap so that it goes first: GDI does not delete a bitmap still selected
  // into a DC.
  const UniqueDc dc(CreateCompatibleDC(nullptr));
  SelectObject(dc.Get(), bitmap.Get());
  FillColour(dc.Get(), RectAt(0, 0, 30, 20), RGB(255, 255, 255));

  const Image image = Image::FromPng(ThreePixelPng());
  image.Draw(dc.Get(), RectAt(0, 0, 30, 10));
  image.DrawGrey(dc.Get(), RectAt(0, 10, 30, 10));

  EXPECT_EQ(GetPixel(dc.Get(), 5, 5), RGB(255, 0, 0));
  // Each source pixel is 10 wide. Blue at alpha 128 lets 127 of the white through in red and
  // green.
  EXPECT_EQ(GetPixel(dc.Get(), 15, 5), RGB(127, 127, 255));
  EXPECT_EQ(GetPixel(dc.Get(), 25, 5), RGB(255, 255, 255));
  const COLORREF grey = GetPixel(dc.Get(), 5, 15);
  EXPECT_EQ(grey, RGB(GetRValue(grey), GetRValue(grey), GetRValue(grey)));
  EXPECT_LT(GetRValue(grey), 255);
}

TEST(ImageTest, DamagedOrMissingPicturesAreEmpty) {
  const Bytes png = ThreePixelPng();
  // The closing IEND chunk takes 12 bytes, so this also cuts the picture data.
  EXPECT_FALSE(Image::FromPng(ByteView(png).first(png.size() - 24)));
  EXPECT_FALSE(Image::FromPng(AsBytes("no picture")));
  EXPECT_FALSE(Image::FromResource(1));
}

}  // namespace
}  // namespace zorv::winkit
