#pragma once

#include <deque>
#include <functional>

#include "tokdesk/controls/skin_button.h"

namespace zorv::tokdesk {

// A list of wrapped texts, each in its own colour and with a "Fix Now" button when it has a fix.
// The list box needs LBS_OWNERDRAWVARIABLE and LBS_HASSTRINGS.
class CNotifyListBox : public winkit::PaintedWindow {
 public:
  // The button of row i has this command id plus i.
  static constexpr int ID_FIX_NOW_FIRST = 7300;

  void AddItem(const std::wstring& text, std::function<void()> fix, COLORREF colour);
  void Clear();
  size_t GetCount() const { return m_items.size(); }
  // For the rows that are added afterwards.
  void SetFont(const winkit::FontSpec& font) { m_font = font; }

 private:
  struct NotifyItem {
    std::wstring text;
    COLORREF colour = 0;
    std::function<void()> fix;
    CSkinButton button;
  };

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(int id, int code) override;
  void OnAttached() override;
  void MeasureItem(MEASUREITEMSTRUCT& item) override;
  void Paint(HDC dc) override;

  size_t TopIndex() const { return Send(LB_GETTOPINDEX); }
  RECT TextRect(size_t row) const;
  void PlaceButtons();

  std::deque<NotifyItem> m_items;
  winkit::FontSpec m_font;
};

}  // namespace zorv::tokdesk
