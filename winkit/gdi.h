#pragma once

#include <string_view>

#include "base/unique_resource.h"

namespace zorv::winkit {

using UniqueBitmap = UniqueResource<HBITMAP, DeleteObject>;
using UniqueFont = UniqueResource<HFONT, DeleteObject>;
using UniqueDc = UniqueResource<HDC, DeleteDC>;

// Undoes every selection and setting made on a device context during its scope.
class SavedDc {
 public:
  explicit SavedDc(HDC dc) : dc_(dc), state_(SaveDC(dc)) {}
  SavedDc(const SavedDc&) = delete;
  ~SavedDc() { RestoreDC(dc_, state_); }

 private:
  HDC dc_;
  int state_;
};

// A memory surface that is copied onto `target` in one block at the end of its scope.
class BackBuffer {
 public:
  BackBuffer(HDC target, const RECT& client);
  ~BackBuffer();

  HDC Dc() const { return dc_.Get(); }

 private:
  HDC target_;
  RECT client_;
  UniqueBitmap bitmap_;  // Released after the context that has it selected.
  UniqueDc dc_;
};

struct FontSpec {
  int tenthsOfPoint = 85;
  int weight = FW_MEDIUM;
  const wchar_t* face = L"Tahoma";
};

struct TextStyle {
  FontSpec font = {};
  COLORREF colour = RGB(0, 0, 0);
};

UniqueFont MakeFont(const FontSpec& spec);

// `format` holds DrawText's flags. The ground stays as it is.
void PaintText(HDC dc, std::wstring_view text, RECT rect, const TextStyle& style, UINT format);
SIZE MeasureText(std::wstring_view text, HFONT font, UINT format, int maxWidth = 0);

void FillColour(HDC dc, const RECT& rect, COLORREF colour);

}  // namespace zorv::winkit
