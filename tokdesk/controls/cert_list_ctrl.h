#pragma once

#include <array>
#include <string>
#include <vector>

#include "tokdesk/common/language_table.h"
#include "tokdesk/controls/skin_button.h"
#include "winkit/image.h"

namespace zorv::tokdesk {

// Window class of the certificate list, which dialog templates name for its place.
inline constexpr wchar_t kCertListClass[] = L"MFCQXCertListCtrl";

// What the row buttons post to the list's parent, with wParam and lParam 0.
inline constexpr UINT WM_CERT_EXPORT = 8281;
inline constexpr UINT WM_CERT_RENEW = 8282;
inline constexpr UINT WM_CERT_VIEW = 8283;
inline constexpr UINT WM_CERT_DELETE = 8284;

// The row buttons' control ids.
inline constexpr int ID_CERT_EXPORT = 8801;
inline constexpr int ID_CERT_RENEW = 8802;
inline constexpr int ID_CERT_VIEW = 8803;
inline constexpr int ID_CERT_DELETE = 8804;

// A flat header that draws its items' texts in a font and colour of its own.
class CSkinHeaderCtrl : public winkit::PaintedWindow {
 public:
  static constexpr int kHeight = 20;

  void SetTextColour(COLORREF colour);
  void SetFont(const winkit::FontSpec& font);
  void InsertItem(int index, const std::wstring& text, int width);
  int ItemCount() const;
  RECT ItemRect(int index) const;
  int TotalWidth() const;

 private:
  void Paint(HDC dc) override;

  winkit::TextStyle m_style;
};

struct CertListRow {
  std::wstring m_text0;
  bool m_privateKey = false;
  bool m_publicKey = false;
  std::wstring m_text2, m_text3;
  const void* m_data = nullptr;
};

// One row per key container under four columns; the selected row opens to a double height and
// offers its buttons, which report to the parent window. Attach it to a window of kCertListClass.
class CCertListCtrl : public winkit::PaintedWindow {
 public:
  // Call once before a dialog that names the class is made. False when it cannot be registered.
  static bool RegisterWindowClass();

  void InsertColumn(int index, const std::wstring& text, int width);
  void AddRow(CertListRow row);
  // Also forgets the selection, which would otherwise point at another row.
  void Clear();
  int GetRowCount() const { return static_cast<int>(m_rows.size()); }
  const CertListRow* GetRow(int index) const;
  int GetSelection() const { return m_selected; }
  // Ignores an index that names no row.
  void SetSelection(int index);
  void SetRenewVisible(bool visible) { SetButtonVisible(kRenew, visible); }
  void SetDeleteVisible(bool visible) { SetButtonVisible(kDelete, visible); }
  CSkinHeaderCtrl& Header() { return m_header; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(int id, int code) override;
  void OnAttached() override;
  void Paint(HDC dc) override;

 private:
  enum ButtonIndex { kExport, kRenew, kView, kDelete, kButtonCount };
  struct RowButton {
    CSkinButton button;
    int command;
    UINT message;
    desk::LangText caption;
    bool visible = true;
  };

  void SetButtonVisible(ButtonIndex index, bool visible);
  int RowTop(int index) const;
  int RowHeight(int index) const;
  int ContentHeight() const;
  int RowAt(int y) const;
  void PaintRow(HDC dc, int index, int screenTop) const;
  void Changed();
  void PlaceButtons();
  void UpdateScrollBars();
  void PlaceHeader();
  void Scroll(int bar, int request);

  CSkinHeaderCtrl m_header;
  std::vector<CertListRow> m_rows;
  int m_selected = -1;
  int m_vScroll = 0, m_hScroll = 0;
  std::array<RowButton, kButtonCount> m_buttons = {{
      {{}, ID_CERT_EXPORT, WM_CERT_EXPORT, {9147, L"Export"}},
      {{}, ID_CERT_RENEW, WM_CERT_RENEW, {9148, L"Renew"}},
      {{}, ID_CERT_VIEW, WM_CERT_VIEW, {9149, L"View"}},
      {{}, ID_CERT_DELETE, WM_CERT_DELETE, {9196, L"Delete"}},
  }};
  winkit::Image m_privateMark, m_publicMark;
};

}  // namespace zorv::tokdesk
