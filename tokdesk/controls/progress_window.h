#pragma once

#include "tokdesk/common/label.h"
#include "winkit/dialog.h"

namespace zorv::tokdesk {

// The "Please wait..." window, which lives on a thread of its own so that it stays painted and
// animated while the user-interface thread is busy.
class CProgressDlg : public winkit::Dialog {
 public:
  CProgressDlg();

 protected:
  bool OnInitDialog() override;

 private:
  desk::CLabel m_title, m_status;
};

// Both may be called from any thread and never wait long for the progress thread.
void ShowProgress(bool show);
void SetProgressText(const std::wstring& text);

}  // namespace zorv::tokdesk
