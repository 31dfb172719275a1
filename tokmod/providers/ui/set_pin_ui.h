#pragma once

#include <array>

#include "tokmod/providers/ui/intensity.h"
#include "tokmod/providers/ui/pin_dialog.h"

namespace zorv::tokmod {

// The "Change User PIN" dialog: old, new and confirmed PIN, with a strength meter. OK leaves the
// three PINs in `pins`; the caller changes the PIN.
class CSetPINUI : public CPinDialog {
 public:
  CSetPINUI(HWND owner, PinEntry& pins);

 private:
  INT_PTR OnInitDialog();
  INT_PTR OnCommand(int id, int code);
  void OnOk();
  void OnFieldChanged(size_t field) override;
  void DrawOther(const DRAWITEMSTRUCT& item) override;
  void UpdateMeter();
  void UpdateOkButton();
  void SaveChoices();

  std::array<CIntensity, 3> meter_;
};

}  // namespace zorv::tokmod
