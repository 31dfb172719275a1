#pragma once

#include "tokdesk/checks/check_results.h"
#include "tokdesk/common/label.h"
#include "tokdesk/controls/notify_list_box.h"
#include "tokdesk/pages/page.h"

namespace zorv::tokdesk {

// The first page: runs every health check each time it is made, lists each problem found with a
// "Fix Now" button where there is a fix, and sets the main window's indicator.
class CHomePage : public CPage {
 public:
  CHomePage();

 protected:
  bool OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void RunChecks();
  void BuildProblemList();

  static void FixRunUpdater();
  static void FixChangePin();
  static void FixStartRegdesk();

  CNotifyListBox m_problems;
  desk::CLabel m_title;
  CheckResults m_results;
};

}  // namespace zorv::tokdesk
