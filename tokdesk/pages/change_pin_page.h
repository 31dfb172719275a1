#pragma once

#include "tokdesk/common/label.h"
#include "tokdesk/common/secret_edit.h"
#include "tokdesk/controls/skin_button.h"
#include "tokdesk/pages/page.h"

namespace zorv::tokdesk {

// Changes the current token's user PIN: the current one, and the new one twice. Afterwards the
// token is logged out, whatever came of it.
class CChangePinPage : public CPage {
 public:
  CChangePinPage();

 protected:
  bool OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(int id, int code) override;

 private:
  void LimitPins();
  void ShowLimits();
  bool IsLongEnough(const desk::CSecretEdit& edit) const;
  bool NewPinsMatch() const { return m_newPin.SecretText() == m_confirmPin.SecretText(); }
  void OnPinEdited(int id);
  void OnChange();
  void WipeAll();

  desk::CSecretEdit m_newPin, m_confirmPin, m_currentPin;
  desk::CLabel m_title, m_newCaption, m_currentCaption, m_confirmCaption;
  CSkinButton m_change;
  desk::CLabel m_hint;
  PinLimits m_limits;
};

}  // namespace zorv::tokdesk
