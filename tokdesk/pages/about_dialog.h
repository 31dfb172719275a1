#pragma once

#include "tokdesk/common/label.h"
#include "tokdesk/controls/skin_background.h"
#include "tokdesk/controls/skin_button.h"
#include "winkit/dialog.h"

namespace zorv::tokdesk {

// A picture with the installed version written on it, and a small close button.
class CAboutDlg : public winkit::Dialog {
 public:
  CAboutDlg();

 protected:
  bool OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;

 private:
  CSkinBackground m_skin;
  CSkinButton m_close;
  desk::CLabel m_version;
};

// "V 1.0.15.0715" for the eight digits 10150715; empty for anything else.
std::wstring VersionText(const std::optional<std::wstring>& stored);

}  // namespace zorv::tokdesk
