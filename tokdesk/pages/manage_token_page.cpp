/*
 * Turns clicks on a column of buttons into sub-page requests and marks the chosen button as
 * selected. One table supplies each button's control, text and sub-page, and the set-up, the click
 * handler and the marking all read it.
 */
#include "tokdesk/pages/manage_token_page.h"

#include "tokdesk/common/language_table.h"
#include "tokdesk/controls/skin.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

// The last three stay hidden: no sub-page offers what they name.
constexpr struct {
  // Entry i describes m_buttons[i], so the table and the array must keep the same length and
  // order.
  int id;
  desk::LangText text;
  int subPage;
} kButtons[] = {
    {IDC_CHANGE_NAME_BUTTON, {9183, L"Change Token Name"}, SUBPAGE_TOKEN_NAME},
    {IDC_CHANGE_PIN_BUTTON, {9184, L"Change User PIN"}, PAGE_CHANGE_PIN},
    {IDC_UNBLOCK_BUTTON, {9185, L"Unblock Token"}, 238},
    {IDC_INITIALIZE_BUTTON, {9186, L"Initialize Token"}, 239},
    {IDC_CHANGE_SO_PIN_BUTTON, {9187, L"Change SO PIN"}, 240},
};

}  // namespace

CManageTokenPage::CManageTokenPage(LPARAM parameter)
    : CPage(IDD_MANAGE_TOKEN), m_parameter(parameter) {}

bool CManageTokenPage::OnInitDialog() {
  CPage::OnInitDialog();
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    Bind(m_buttons[i], kButtons[i].id);
    m_buttons[i].SetImages({IMG_BUTTON, IMG_BUTTON_HOVER, IMG_BUTTON_SELECTED});
    m_buttons[i].SetText(desk::GetLangText(kButtons[i].text));
    m_buttons[i].SetTextColour(kWhite);
  }
  // This only marks a button; no WM_SHOW_SUBPAGE is sent from here. A parameter other than
  // PAGE_CHANGE_PIN, such as 0, marks the name button.
  Select(m_parameter == PAGE_CHANGE_PIN ? IDC_CHANGE_PIN_BUTTON : IDC_CHANGE_NAME_BUTTON);
  return true;
}

bool CManageTokenPage::OnCommand(int id, int code) {
  for (const auto& button : kButtons) {
    if (button.id != id || code != BN_CLICKED) continue;
    // Posting lets this handler finish before the parent acts on the request.
    PostMessageW(GetParent(Handle()), WM_SHOW_SUBPAGE, button.subPage, 0);
    Select(id);
    return true;
  }
  return CPage::OnCommand(id, code);
}

void CManageTokenPage::Select(int buttonId) {
  for (size_t i = 0; i < m_buttons.size(); ++i)
    m_buttons[i].SetSelected(kButtons[i].id == buttonId);
}

}  // namespace zorv::tokdesk
