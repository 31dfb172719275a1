#pragma once

#include <array>

#include "tokdesk/controls/skin_button.h"
#include "tokdesk/pages/page.h"

namespace zorv::tokdesk {

// The column of buttons beside the sub-page area; each asks the main window for its sub-page.
class CManageTokenPage : public CPage {
 public:
  // PAGE_CHANGE_PIN when the page opens with the PIN change, else 0.
  explicit CManageTokenPage(LPARAM parameter);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int code) override;

 private:
  void Select(int buttonId);

  std::array<CSkinButton, 5> m_buttons;
  const LPARAM m_parameter;
};

}  // namespace zorv::tokdesk
