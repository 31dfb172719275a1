#include "tokdesk/pages/about_dialog.h"

#include <algorithm>

#include "tokdesk/common/product_settings.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/pages/page_messages.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {

std::wstring VersionText(const std::optional<std::wstring>& stored) {
  constexpr size_t kDigits = 8;
  if (!stored || stored->size() != kDigits ||
      !std::ranges::all_of(*stored, [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
    return {};
  }
  const std::wstring& d = *stored;
  return L"V " + d.substr(0, 1) + L"." + d.substr(1, 1) + L"." + d.substr(2, 2) + L"." +
         d.substr(4, 4);
}

CAboutDlg::CAboutDlg() : Dialog(IDD_ABOUT) {}

bool CAboutDlg::OnInitDialog() {
  Bind(m_close, IDC_ABOUT_CLOSE);
  Bind(m_version, IDC_VERSION);
  m_close.SetImages({IMG_CLOSE, IMG_CLOSE_HOVER, IMG_CLOSE});
  m_skin.Load(IMG_ABOUT);
  m_skin.ApplySize(*this);
  CentreOnOwner();
  m_version.SetFont(kBoldFont);
  Post(WM_ABOUT_POSTINIT);
  return true;
}

LRESULT CAboutDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND && m_skin.Draw(reinterpret_cast<HDC>(wParam))) return TRUE;
  if (message == WM_ABOUT_POSTINIT) {
    m_version.SetText(VersionText(desk::OpenProductKey().ReadText(L"Version")));
    return 0;
  }
  return Dialog::WindowProc(message, wParam, lParam);
}

void CAboutDlg::OnOK() {
  CloseWindow(Handle());
  EndDialog(IDOK);
}

}  // namespace zorv::tokdesk
