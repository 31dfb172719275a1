/*
 * Checks a typed name, writes it to the token as its label and shows the outcome by reading the
 * label back. The set-up and a successful change both post WM_SHOW_TOKEN_NAME, so one handler
 * fills in the current name. The wParam of that message tells whether the main window must also
 * refresh its token list.
 */
#include "tokdesk/pages/token_name_page.h"

#include <algorithm>

#include "base/text.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using desk::GetLangText;

constexpr size_t kMaxLabel = 32;

}  // namespace

LabelCheck CheckLabel(std::wstring_view name) {
  // Empty must be tested first: all_of holds for an empty range and the blank search finds nothing
  // in it, so "" would otherwise come out as kOnlyBlanks.
  if (name.empty()) return LabelCheck::kEmpty;
  if (!std::ranges::all_of(name, IsPrintableAscii)) return LabelCheck::kBadCharacter;
  // One character other than a blank is enough: "  " is kOnlyBlanks, but " a" is kValid with its
  // leading blank kept.
  return name.find_first_not_of(L' ') == name.npos ? LabelCheck::kOnlyBlanks : LabelCheck::kValid;
}

CTokenNamePage::CTokenNamePage() : CPage(IDD_TOKEN_NAME) {}

bool CTokenNamePage::OnInitDialog() {
  CPage::OnInitDialog();
  Bind(m_name, IDC_NEW_NAME);
  Bind(m_currentCaption, IDC_CURRENT_NAME_CAPTION);
  Bind(m_current, IDC_CURRENT_NAME);
  Bind(m_title, IDC_PAGE_TITLE);
  Bind(m_newCaption, IDC_NEW_NAME_CAPTION);
  BindButton(m_change, IDC_CHANGE, {9153, L"Change"});
  m_title.SetStyle(kTitleStyle);
  m_currentCaption.SetStyle(kCaptionStyle);
  m_newCaption.SetStyle(kCaptionStyle);
  // The label is shown as it is, '&' included.
  m_current.SetTextFormat(DT_CENTER | DT_NOPREFIX);
  m_title.SetText(GetLangText(9150, L"Change Token Name"));
  m_currentCaption.SetText(GetLangText(9151, L"Current Token Name"));
  m_newCaption.SetText(GetLangText(9152, L"New Token Name"));
  // Accepted characters take one byte each, so 32 of them just fit the limit that SetLabel
  // enforces.
  m_name.Send(EM_LIMITTEXT, kMaxLabel);
  Post(WM_SHOW_TOKEN_NAME, 0);
  m_name.Focus();
  return false;
}

LRESULT CTokenNamePage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_SHOW_TOKEN_NAME) return CPage::WindowProc(message, wParam, lParam);
  ShowTokenName(wParam);
  return 0;
}

void CTokenNamePage::ShowTokenName(WPARAM refresh) {
  CSlotToken* token = CurrentToken();
  if (!token) return;
  CK_TOKEN_INFO info;
  // An unreadable token blanks the field and ends here, without a list refresh.
  if (token->GetTokenInfo(info) != CKR_OK) return m_current.SetText(L"");
  m_current.SetText(token->GetLabel());
  // The set-up passes 0, so merely opening the page does not refresh the list.
  if (refresh == WM_REFRESH_TOKEN_LIST) PostToMainWindow(WM_REFRESH_TOKEN_LIST);
  m_name.Focus();
}

bool CTokenNamePage::OnCommand(int id, int code) {
  // Blanks alone enable the button too; CheckLabel turns them down on the click.
  if (id == IDC_NEW_NAME && code == EN_CHANGE) m_change.SetEnabled(m_name.TextLength() > 0);
  if (id == IDC_CHANGE && code == BN_CLICKED) OnChange();
  return CPage::OnCommand(id, code);
}

void CTokenNamePage::OnChange() {
  ReportActivity();
  const std::wstring name = m_name.Text();
  switch (CheckLabel(name)) {
    case LabelCheck::kEmpty:
      ShowWarning({5006, L"Invalid Token Name"});
      return m_name.Focus();
    case LabelCheck::kBadCharacter:
      ShowError({9120, L"Only alphanumeric characters and symbols are allowed."});
      return m_name.Focus();
    case LabelCheck::kOnlyBlanks:
      ShowError({9123, L"Space is not allowed for a token name."});
      m_name.SetText(L"");
      return m_name.Focus();
    case LabelCheck::kValid:
      break;
  }
  // Printable ASCII is the same in every code page; the library pads what follows the text.
  CSlotToken* token = CurrentToken();
  if (!token || token->SetLabel(WideToNarrow(name, CP_ACP)) != CKR_OK) {
    return ShowWarning({1823, L"Change token name failed!"});
  }
  ShowNotice({1822, L"Changed token name successfully!"});
  // Removes the old label now, so that it does not stay on show if the posted read finds no token.
  m_current.SetText(L"");
  Post(WM_SHOW_TOKEN_NAME, WM_REFRESH_TOKEN_LIST);
}

}  // namespace zorv::tokdesk
