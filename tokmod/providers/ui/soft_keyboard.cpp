#include "tokmod/providers/ui/soft_keyboard.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "base/win32_handles.h"
#include "tokmod/mechanisms/soft_random.h"
#include "tokmod/providers/ui/drawing.h"

namespace zorv::tokmod {
namespace {

constexpr int kMargin = 8;
constexpr int kKeyboardHeight = 184;
constexpr int kPressedMs = 50;
constexpr UINT_PTR kReleaseTimer = 0x5EB;

constexpr wchar_t kDigits[] = L"0123456789";
constexpr wchar_t kDigitSigns[] = L")!@#$%^&*(";

COLORREF Colour(int index) { return GetSysColor(index); }

// A number below `bound`, unforeseeable.
size_t RandomBelow(size_t bound) {
  uint32_t number = 0;
  std::ignore = SoftRandomBytes({reinterpret_cast<uint8_t*>(&number), sizeof number});
  return number % bound;
}

const wchar_t* FunctionLabel(wchar_t code) {
  static constexpr const wchar_t* kLabels[] = {L"Caps", L"Shift", L"<-Bspc",
                                               L"Home", L"End",   L"Del"};
  return code >= 1 && code <= std::size(kLabels) ? kLabels[code - 1] : L"#ERR#";
}

void DrawCentred(HDC dc, const wchar_t* text, RECT rect) {
  DrawTextW(dc, text, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void CALLBACK ReleaseKeys(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

RECT CSoftKeyboard::AreaIn(const RECT& client) {
  return {client.left + kMargin, client.bottom - kMargin - kKeyboardHeight, client.right - kMargin,
          client.bottom - kMargin};
}

void CSoftKeyboard::Clear() {
  rows_.clear();
  keys_.clear();
  shift_ = caps_ = false;
}

void CSoftKeyboard::Layout(HWND window, const RECT& area) {
  window_ = window;
  area_ = area;
  if (!rows_.empty()) return;
  rows_.emplace_back();
  AddRow({{L'`', L'~', 10}});
  AddDigits();
  AddRow({{L'-', L'_', 10}, {L'=', L'+', 10}, {0, kBackspace, -12}});
  rows_.emplace_back();
  AddRow({{L'q', L'Q', 10},
          {L'w', L'W', 10},
          {L'e', L'E', 10},
          {L'r', L'R', 10},
          {L't', L'T', 10},
          {L'y', L'Y', 10},
          {L'u', L'U', 10},
          {L'i', L'I', 10},
          {L'o', L'O', 10},
          {L'p', L'P', 10},
          {L'[', L'{', 10},
          {L']', L'}', 10},
          {L'\\', L'|', 10},
          {0, kDelete, -12}});
  rows_.emplace_back();
  AddRow({{0, kCaps, 18},
          {L'a', L'A', 10},
          {L's', L'S', 10},
          {L'd', L'D', 10},
          {L'f', L'F', 10},
          {L'g', L'G', 10},
          {L'h', L'H', 10},
          {L'j', L'J', 10},
          {L'k', L'K', 10},
          {L'l', L'L', 10},
          {L';', L':', 10},
          {L'\'', L'"', 10},
          {0, kHome, 12},
          {0, kEnd, -10}});
  rows_.emplace_back();
  AddRow({{0, kShift, 25},
          {L'z', L'Z', 10},
          {L'x', L'X', 10},
          {L'c', L'C', 10},
          {L'v', L'V', 10},
          {L'b', L'B', 10},
          {L'n', L'N', 10},
          {L'm', L'M', 10},
          {L',', L'<', 10},
          {L'.', L'>', 10},
          {L'/', L'?', 10},
          {L' ', L' ', -10}});
  PlaceKeys();
}

void CSoftKeyboard::AddRow(std::initializer_list<Key> keys) {
  rows_.back().insert(rows_.back().end(), keys);
}

void CSoftKeyboard::AddDigits() {
  std::wstring digits = kDigits, signs = kDigitSigns;
  while (!digits.empty()) {
    const size_t index = RandomBelow(digits.size());
    AddRow({{digits[index], signs[index], 10}});
    digits.erase(index, 1);
    signs.erase(index, 1);
  }
}

// The widest row fixes the unit, so that every row fits; the last key of a row fills it.
void CSoftKeyboard::PlaceKeys() {
  int widest = 0;
  for (const auto& row : rows_) {
    int sum = 0;
    for (const Key& key : row) sum += std::abs(key.width);
    widest = std::max(widest, sum);
  }
  const LONG width = area_.right - area_.left;
  const LONG height = (area_.bottom - area_.top) / static_cast<LONG>(rows_.size());
  keys_.clear();
  LONG top = area_.top;
  for (auto& row : rows_) {
    LONG left = area_.left;
    for (Key& key : row) {
      const LONG right = key.width < 0 ? area_.right : left + std::abs(key.width) * width / widest;
      key.rect = {left, top, right, top + height};
      left = right;
      keys_.push_back(&key);
    }
    top += height;
  }
}

bool CSoftKeyboard::IsPressed(const Key& key) const {
  return key.normal == 0 && ((key.shifted == kShift && shift_) || (key.shifted == kCaps && caps_));
}

void CSoftKeyboard::Paint(HDC dc) const {
  if (!window_ || !IsWindowVisible(window_) || keys_.empty()) return;
  DoubleBuffer buffer(dc, area_);
  SetViewportOrgEx(buffer.Dc(), -area_.left, -area_.top, nullptr);
  FillBox(buffer.Dc(), area_, Colour(COLOR_BTNFACE));
  for (const Key* key : keys_) DrawKey(buffer.Dc(), *key, IsPressed(*key));
  SetViewportOrgEx(buffer.Dc(), 0, 0, nullptr);
}

void CSoftKeyboard::DrawKey(HDC dc, const Key& key, bool pressed) const {
  const COLORREF light = Colour(COLOR_BTNHIGHLIGHT), shadow = Colour(COLOR_BTNSHADOW);
  RECT rect = Deflated(key.rect, 1, 1);
  FillBox(dc, rect, pressed ? light : Colour(COLOR_BTNFACE));
  FrameBox(dc, rect, pressed ? light : shadow, shadow);
  rect = Deflated(rect, 1, 1);
  FrameBox(dc, rect, pressed ? shadow : light, shadow);
  rect = Deflated(rect, 3, 1);

  const HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, Colour(COLOR_BTNTEXT));
  if (key.normal == 0) {
    DrawCentred(dc, FunctionLabel(key.shifted), rect);
  } else if (key.normal == L' ') {
    DrawCentred(dc, L"Space", rect);
  } else if (key.shifted >= L'A' && key.shifted <= L'Z') {
    DrawCentred(dc, std::wstring(1, key.shifted).c_str(), rect);
  } else {
    SIZE m = {};
    GetTextExtentPoint32W(dc, L"M", 1, &m);
    TextOutW(dc, rect.left, rect.top, &key.shifted, 1);
    TextOutW(dc, rect.right - m.cx, rect.bottom - m.cy, &key.normal, 1);
  }
  SelectObject(dc, font);
}

void CSoftKeyboard::Redraw(const Key& key, bool pressed) const {
  if (!window_) return;
  const HDC dc = GetDC(window_);
  DrawKey(dc, key, pressed);
  ReleaseDC(window_, dc);
}

std::optional<SoftKey> CSoftKeyboard::OnClick(POINT point) {
  const auto hit =
      std::ranges::find_if(keys_, [&](const Key* key) { return PtInRect(&key->rect, point); });
  if (hit == keys_.end()) return std::nullopt;
  Key& key = **hit;
  if (key.normal == 0 && (key.shifted == kShift || key.shifted == kCaps)) {
    (key.shifted == kShift ? shift_ : caps_) ^= true;
    Redraw(key, IsPressed(key));
    return std::nullopt;
  }
  // Drawn pressed for a moment; the window repaints it released.
  Redraw(key, true);
  if (window_) {
    SetTimer(window_, kReleaseTimer, kPressedMs, ReleaseKeys);
  }
  static constexpr WORD kControlKeys[] = {0, 0, 0, VK_BACK, VK_HOME, VK_END, VK_DELETE};
  if (key.normal == 0) return SoftKey{static_cast<wchar_t>(kControlKeys[key.shifted]), true};
  const bool letter = key.shifted >= L'A' && key.shifted <= L'Z';
  const bool upper = letter ? shift_ != caps_ : shift_;
  return SoftKey{upper ? key.shifted : key.normal, false};
}

std::optional<RECT> CSoftKeyboard::KeyRect(wchar_t character) const {
  for (const Key* key : keys_) {
    if (key->normal == character) return key->rect;
  }
  return std::nullopt;
}

}  // namespace zorv::tokmod
