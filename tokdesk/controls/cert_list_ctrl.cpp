#include "tokdesk/controls/cert_list_ctrl.h"

#include <commctrl.h>

#include <algorithm>
#include <numeric>

#include "tokdesk/controls/skin.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

constexpr int kRowHeight = 20;
constexpr int kSelectedRowHeight = 50;
constexpr int kRadioWidth = 10;
constexpr int kTextIndent = 12;
constexpr int kMarkInset = 7;
constexpr int kButtonMargin = 5;
constexpr int kLineScroll[] = {6, kRowHeight};  // SB_HORZ, SB_VERT
constexpr COLORREF kSelectedRow = RGB(233, 239, 246);
constexpr UINT kCellFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
constexpr winkit::TextStyle kRowStyle = {{85, FW_MEDIUM}, kBlack};

}  // namespace

void CSkinHeaderCtrl::SetTextColour(COLORREF colour) {
  m_style.colour = colour;
  Invalidate();
}

void CSkinHeaderCtrl::SetFont(const winkit::FontSpec& font) {
  m_style.font = font;
  Invalidate();
}

void CSkinHeaderCtrl::InsertItem(int index, const std::wstring& text, int width) {
  HDITEMW item = {.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT,
                  .cxy = width,
                  .pszText = const_cast<wchar_t*>(text.c_str()),
                  .fmt = HDF_LEFT | HDF_STRING};
  Send(HDM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&item));
  Invalidate();
}

int CSkinHeaderCtrl::ItemCount() const { return static_cast<int>(Send(HDM_GETITEMCOUNT)); }

RECT CSkinHeaderCtrl::ItemRect(int index) const {
  RECT rect = {};
  Send(HDM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect));
  return rect;
}

int CSkinHeaderCtrl::TotalWidth() const {
  return ItemCount() > 0 ? ItemRect(ItemCount() - 1).right : 0;
}

void CSkinHeaderCtrl::Paint(HDC dc) {
  for (int i = 0; i < ItemCount(); ++i) {
    wchar_t text[256] = {};
    HDITEMW item = {.mask = HDI_TEXT, .pszText = text, .cchTextMax = std::size(text) - 1};
    Send(HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
    RECT rect = ItemRect(i);
    rect.left += kTextIndent / 2;
    winkit::PaintText(dc, text, rect, m_style, kCellFormat);
  }
}

bool CCertListCtrl::RegisterWindowClass() {
  WNDCLASSW windowClass = {};
  if (GetClassInfoW(winkit::ThisModule(), kCertListClass, &windowClass)) return true;
  windowClass = {.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS,
                 .lpfnWndProc = DefWindowProcW,
                 .hInstance = winkit::ThisModule(),
                 .hCursor = LoadCursor(nullptr, IDC_ARROW),
                 .hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                 .lpszClassName = kCertListClass};
  return RegisterClassW(&windowClass) != 0;
}

void CCertListCtrl::OnAttached() {
  ModifyStyle(0, WS_CLIPCHILDREN);
  m_privateMark = winkit::Image::FromResource(IMG_KEY_PRIVATE);
  m_publicMark = winkit::Image::FromResource(IMG_KEY_PUBLIC);
  m_header.Create(
      {.className = WC_HEADERW,
       .style = WS_CHILD | WS_VISIBLE | HDS_BUTTONS,
       .rect = winkit::RectAt(0, 0, winkit::Width(ClientRect()), CSkinHeaderCtrl::kHeight),
       .parent = Handle()});
  // The buttons live as long as the list, and only move and show with the selection.
  for (RowButton& slot : m_buttons) {
    slot.button.Create({.className = L"BUTTON",
                        .text = desk::GetLangText(slot.caption),
                        .style = WS_CHILD | BS_OWNERDRAW,
                        .parent = Handle(),
                        .id = slot.command});
    slot.button.SetImages({IMG_ROW_BUTTON, IMG_ROW_BUTTON_DARK});
    slot.button.SetTextColour(kWhite);
  }
}

void CCertListCtrl::InsertColumn(int index, const std::wstring& text, int width) {
  m_header.InsertItem(index, text, width);
  Changed();
}

void CCertListCtrl::AddRow(CertListRow row) {
  m_rows.push_back(std::move(row));
  Changed();
}

void CCertListCtrl::Clear() {
  m_rows.clear();
  m_selected = -1;
  Changed();
}

const CertListRow* CCertListCtrl::GetRow(int index) const {
  return index >= 0 && index < GetRowCount() ? &m_rows[index] : nullptr;
}

void CCertListCtrl::SetSelection(int index) {
  if (!GetRow(index)) return;
  m_selected = index;
  Changed();
}

void CCertListCtrl::SetButtonVisible(ButtonIndex index, bool visible) {
  m_buttons[index].visible = visible;
  PlaceButtons();
}

int CCertListCtrl::RowTop(int index) const {
  return m_selected >= 0 && index > m_selected ? (index - 1) * kRowHeight + kSelectedRowHeight
                                               : index * kRowHeight;
}

int CCertListCtrl::RowHeight(int index) const {
  return index == m_selected ? kSelectedRowHeight : kRowHeight;
}

int CCertListCtrl::ContentHeight() const {
  const int opened = m_selected >= 0 ? kSelectedRowHeight - kRowHeight : 0;
  return GetRowCount() * kRowHeight + opened + CSkinHeaderCtrl::kHeight;
}

int CCertListCtrl::RowAt(int y) const {
  for (int i = 0; i < GetRowCount(); ++i) {
    const int top = RowTop(i) - m_vScroll + CSkinHeaderCtrl::kHeight;
    if (y >= top && y <= top + RowHeight(i)) return i;
  }
  return -1;
}

LRESULT CCertListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      m_selected = RowAt(static_cast<short>(HIWORD(lParam)));
      Changed();
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
      Scroll(message == WM_VSCROLL ? SB_VERT : SB_HORZ, LOWORD(wParam));
      return 0;
    case WM_SIZE:
      Changed();
      break;
  }
  return PaintedWindow::WindowProc(message, wParam, lParam);
}

bool CCertListCtrl::OnCommand(int id, int code) {
  for (const RowButton& slot : m_buttons) {
    if (id != slot.command || code != BN_CLICKED) continue;
    PostMessageW(GetParent(Handle()), slot.message, 0, 0);
    return true;
  }
  return false;
}

void CCertListCtrl::Paint(HDC dc) {
  const int clientHeight = winkit::Height(ClientRect());
  for (int i = 0; i < GetRowCount(); ++i) {
    const int screenTop = RowTop(i) - m_vScroll + CSkinHeaderCtrl::kHeight;
    if (screenTop + RowHeight(i) < CSkinHeaderCtrl::kHeight) continue;
    if (screenTop > clientHeight) break;
    PaintRow(dc, i, screenTop);
  }
}

void CCertListCtrl::PaintRow(HDC dc, int index, int screenTop) const {
  const CertListRow& row = m_rows[index];
  const auto column = [&](int i) {
    RECT rect = m_header.ItemRect(i);
    OffsetRect(&rect, -m_hScroll, 0);
    return winkit::RectAt(rect.left, screenTop, winkit::Width(rect), kRowHeight);
  };
  if (index == m_selected) {
    const RECT whole = column(0);
    winkit::FillColour(
        dc,
        {whole.left, screenTop, m_header.TotalWidth() - m_hScroll, screenTop + RowHeight(index)},
        kSelectedRow);
  }
  RECT cell = column(0);
  RECT radio = winkit::RectAt(cell.left, cell.top + (kRowHeight - kRadioWidth) / 2, kRadioWidth,
                              kRadioWidth);
  DrawFrameControl(dc, &radio, DFC_BUTTON,
                   DFCS_BUTTONRADIO | DFCS_FLAT | (index == m_selected ? DFCS_CHECKED : 0));
  cell.left += kTextIndent;
  winkit::PaintText(dc, row.m_text0, cell, kRowStyle, kCellFormat);

  const RECT keys = column(1);
  const int middle = (keys.left + keys.right) / 2;
  const RECT mark = m_publicMark.Bounds();
  if (row.m_publicKey) {
    m_publicMark.Draw(dc,
                      winkit::RectAt(keys.left + kMarkInset, keys.top, mark.right, mark.bottom));
  }
  if (row.m_privateKey) {
    m_privateMark.Draw(dc, winkit::RectAt(middle, keys.top, mark.right, mark.bottom));
  }
  winkit::PaintText(dc, row.m_text2, column(2), kRowStyle, kCellFormat);
  winkit::PaintText(dc, row.m_text3, column(3), kRowStyle, kCellFormat);
}

void CCertListCtrl::Changed() {
  if (!Exists()) return;
  UpdateScrollBars();
  PlaceButtons();
  Invalidate();
}

void CCertListCtrl::PlaceButtons() {
  const bool open = m_selected >= 0 && m_selected < GetRowCount();
  const int quarter = m_header.TotalWidth() / 4;
  const int top = open ? RowTop(m_selected) - m_vScroll + CSkinHeaderCtrl::kHeight : 0;
  const int left = -m_hScroll;
  int place = 1;  // Export takes the second quarter; a hidden button leaves its place to the next.
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    RowButton& slot = m_buttons[i];
    const bool shown = open && slot.visible && top + kRowHeight >= CSkinHeaderCtrl::kHeight;
    if (shown) {
      const int quarterIndex = i == kDelete ? 3 : place++;
      slot.button.Move({left + quarterIndex * quarter + kButtonMargin,
                        top + kRowHeight + kButtonMargin, left + (quarterIndex + 1) * quarter,
                        top + kSelectedRowHeight - kButtonMargin});
    }
    slot.button.Show(shown);
  }
}

void CCertListCtrl::UpdateScrollBars() {
  // Showing one bar narrows the room for the other, so settle in two rounds.
  for (int round = 0; round < 2; ++round) {
    const RECT client = ClientRect();
    const int width = m_header.TotalWidth(), height = ContentHeight();
    const int hMax = width > client.right ? width - 1 : 0;
    const int vMax = height > client.bottom ? height - CSkinHeaderCtrl::kHeight : 0;
    ShowScrollBar(Handle(), SB_HORZ, hMax > 0);
    ShowScrollBar(Handle(), SB_VERT, vMax > 0);
    const SCROLLINFO horizontal = {sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, hMax,
                                   static_cast<UINT>(hMax > 0 ? client.right : 0)};
    const SCROLLINFO vertical = {
        sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, vMax,
        static_cast<UINT>(vMax > 0 ? client.bottom - CSkinHeaderCtrl::kHeight : 0)};
    SetScrollInfo(Handle(), SB_HORZ, &horizontal, TRUE);
    SetScrollInfo(Handle(), SB_VERT, &vertical, TRUE);
  }
  m_hScroll = GetScrollPos(Handle(), SB_HORZ);
  m_vScroll = GetScrollPos(Handle(), SB_VERT);
  PlaceHeader();
}

void CCertListCtrl::PlaceHeader() {
  const RECT client = ClientRect();
  m_header.Move(winkit::RectAt(-m_hScroll, 0, client.right + m_hScroll, CSkinHeaderCtrl::kHeight));
}

void CCertListCtrl::Scroll(int bar, int request) {
  SCROLLINFO info = {sizeof info, SIF_ALL};
  GetScrollInfo(Handle(), bar, &info);
  const int page = static_cast<int>(info.nPage);
  int position = info.nPos;
  switch (request) {
    case SB_LINEUP:
      position -= kLineScroll[bar];
      break;
    case SB_LINEDOWN:
      position += kLineScroll[bar];
      break;
    case SB_PAGEUP:
      position -= page;
      break;
    case SB_PAGEDOWN:
      position += page;
      break;
    case SB_TOP:
      position = 0;
      break;
    case SB_BOTTOM:
      position = info.nMax - page;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      position = info.nTrackPos;
      break;
    default:
      return;
  }
  info = {sizeof info, SIF_POS, 0,
          0,           0,       std::clamp(position, 0, std::max(0, info.nMax - page + 1))};
  SetScrollInfo(Handle(), bar, &info, TRUE);
  (bar == SB_VERT ? m_vScroll : m_hScroll) = GetScrollPos(Handle(), bar);
  PlaceHeader();
  PlaceButtons();
  Invalidate();
}

}  // namespace zorv::tokdesk
