#include "tokdesk/controls/notify_list_box.h"

#include "tokdesk/common/language_table.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

constexpr int kSpaceBelowText = 40;
constexpr int kMaxRowHeight = 255;  // A list box's limit.
constexpr int kButtonGap = 5;
constexpr SIZE kButton = {100, 20};
constexpr int kRuleAboveNextRow = 8;
constexpr UINT kTextFormat = DT_WORDBREAK | DT_NOPREFIX;

}  // namespace

void CNotifyListBox::OnAttached() {
  ModifyStyle(0, WS_CLIPCHILDREN);
  AddExStyle(WS_EX_CONTROLPARENT);
}

void CNotifyListBox::AddItem(const std::wstring& text, std::function<void()> fix, COLORREF colour) {
  const int id = ID_FIX_NOW_FIRST + m_items.size();
  NotifyItem& item = m_items.emplace_back();
  item.text = text;
  item.colour = colour;
  item.fix = std::move(fix);
  Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (item.fix) {
    item.button.Create({.className = L"Button",
                        .text = desk::GetLangText(9144, L"Fix Now"),
                        .style = WS_CHILD | WS_TABSTOP,
                        .parent = Handle(),
                        .id = id});
    item.button.SetImages({IMG_ROW_BUTTON_DARK, IMG_ROW_BUTTON});
    item.button.SetTextColour(kWhite);
  }
  PlaceButtons();
}

void CNotifyListBox::Clear() {
  Send(LB_RESETCONTENT);
  m_items.clear();
}

void CNotifyListBox::MeasureItem(MEASUREITEMSTRUCT& item) {
  if (item.itemID >= m_items.size()) return;
  const SIZE text = winkit::MeasureText(m_items[item.itemID].text, winkit::MakeFont(m_font).Get(),
                                        kTextFormat, ClientRect().right);
  item.itemHeight = std::min<int>(text.cy + kSpaceBelowText, kMaxRowHeight);
}

RECT CNotifyListBox::TextRect(size_t row) const {
  RECT rect = {};
  Send(LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
  rect.bottom -= kSpaceBelowText;
  return rect;
}

void CNotifyListBox::PlaceButtons() {
  for (size_t row = 0; row < m_items.size(); ++row) {
    const RECT text = TextRect(row);
    CSkinButton& button = m_items[row].button;
    button.Move(winkit::RectAt(text.left, text.bottom + kButtonGap, kButton.cx, kButton.cy));
    button.Show(row >= TopIndex());
  }
  Invalidate();
}

void CNotifyListBox::Paint(HDC dc) {
  for (size_t row = TopIndex(); row < m_items.size(); ++row) {
    const RECT text = TextRect(row);
    winkit::PaintText(dc, m_items[row].text, text, {m_font, m_items[row].colour}, kTextFormat);
    if (row + 1 == m_items.size()) break;
    const int y = text.bottom + kSpaceBelowText - kRuleAboveNextRow;
    winkit::FillColour(dc, {text.left, y, text.right - kButtonGap, y + 1}, kRuleGrey);
  }
}

LRESULT CNotifyListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = PaintedWindow::WindowProc(message, wParam, lParam);
  const bool mayHaveScrolled = message == WM_VSCROLL || message == WM_MOUSEWHEEL ||
                               message == WM_KEYDOWN || message == WM_LBUTTONUP ||
                               message == LB_SETTOPINDEX;
  if (mayHaveScrolled) PlaceButtons();
  return result;
}

bool CNotifyListBox::OnCommand(int id, int code) {
  const size_t row = id - ID_FIX_NOW_FIRST;
  if (code != BN_CLICKED || row >= m_items.size() || !m_items[row].fix) return false;
  m_items[row].fix();
  return true;
}

}  // namespace zorv::tokdesk
