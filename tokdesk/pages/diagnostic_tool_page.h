#pragma once

#include <array>

#include "tokdesk/common/label.h"
#include "tokdesk/controls/skin_button.h"
#include "tokdesk/pages/diagnostic_report.h"
#include "tokdesk/pages/page.h"

namespace zorv::tokdesk {

// Tools: runs the health checks on demand as four items, each with its result, a detail text and
// a fix where there is one, and saves the findings as a report.
class CDiagnosticToolPage : public CPage {
 public:
  CDiagnosticToolPage();

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int code) override;

 private:
  struct Row {
    desk::CLabel name, result;
    CSkinButton detail, fix;
  };

  void Reset();
  void SetResult(DiagnosticItem item, bool ok, bool fixable);
  void OnDiagnose();
  void OnDetail(DiagnosticItem item);
  void OnFix(DiagnosticItem item);
  void OnFixPkcs11AndCsp();
  void OnSaveReport();

  desk::CLabel m_title;
  std::array<desk::CLabel, 4> m_heads;
  std::array<Row, 4> m_rows;
  CSkinButton m_diagnose, m_saveReport;
  DiagnosticRun m_run;
};

}  // namespace zorv::tokdesk
