/*
 * Declares the modal dialog in which the user changes the PIN of one token, with fields for the
 * old, the new and the repeated PIN. The dialog can also be ended from outside while its loop
 * runs.
 */
#pragma once

#include "regdesk/monitor/token.h"
#include "tokdesk/common/label.h"
#include "tokdesk/common/secret_edit.h"
#include "winkit/dialog.h"

namespace zorv::regdesk {

// A PIN field that refuses copying and pasting.
class CPasswordEdit : public desk::CSecretEdit {
 public:
  void FocusAndSelect();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CChangePinDlg : public winkit::Dialog {
 public:
  CChangePinDlg(TokenId token, const CK_TOKEN_INFO& info);

  // Ends the dialog as a cancel, so DoModal returns to the caller that still holds this object.
  void CloseForRemovedToken() { EndDialog(IDCANCEL); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(int id, int code) override;
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void SetTexts();
  void OnPinEdited(int id);
  bool CheckCharacters();
  void ReportWrongPin();
  void Tell(const std::wstring& text, UINT icon = MB_ICONERROR);
  void TellAndCancel(const std::wstring& text);

  TokenId m_token;
  std::wstring m_tokenName;
  int m_minLength, m_maxLength;
  CPasswordEdit m_oldPin, m_newPin, m_confirmPin;
  desk::CLabel m_status;
  Window m_ok;
};

}  // namespace zorv::regdesk
