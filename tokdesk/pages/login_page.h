#pragma once

#include "tokdesk/common/label.h"
#include "tokdesk/common/secret_edit.h"
#include "tokdesk/controls/skin_button.h"
#include "tokdesk/pages/page.h"

namespace zorv::tokdesk {

// Asks for the user PIN of the current token and logs it in; then shows the follow-up page: the
// certificate list for FOLLOW_UP_CERTIFICATES, else Home.
class CLoginPage : public CPage {
 public:
  CLoginPage(int followUp, LPARAM parameter);

 protected:
  bool OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(int id, int code) override;
  void OnEnter() override;

 private:
  void LimitPin();
  bool PinIsLongEnough() const { return static_cast<size_t>(m_pin.TextLength()) >= m_limits.min; }
  void DoLogin();

  desk::CSecretEdit m_pin;
  desk::CLabel m_title, m_caption;
  CSkinButton m_ok, m_cancel;
  const int m_followUp;
  const LPARAM m_parameter;
  PinLimits m_limits;
};

}  // namespace zorv::tokdesk
