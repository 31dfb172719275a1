#pragma once

#include "tokdesk/common/label.h"
#include "tokdesk/controls/skin_button.h"
#include "tokdesk/pages/page.h"

namespace zorv::tokdesk {

// Shows the current token's label and writes a new one, which needs no login.
class CTokenNamePage : public CPage {
 public:
  CTokenNamePage();

 protected:
  bool OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(int id, int code) override;

 private:
  void ShowTokenName(WPARAM refresh);
  void OnChange();

  winkit::Window m_name;
  desk::CLabel m_currentCaption, m_current, m_title, m_newCaption;
  CSkinButton m_change;
};

// What a new label may be: 1 to 32 printable ASCII characters, not all blanks.
enum class LabelCheck { kValid, kEmpty, kBadCharacter, kOnlyBlanks };
LabelCheck CheckLabel(std::wstring_view name);

}  // namespace zorv::tokdesk
