#pragma once

#include <optional>

#include "include/cryptoki.h"
#include "tokmod/core/slots/slot.h"
#include "tokmod/providers/ui/pin_dialog.h"

namespace zorv::tokmod {

// Asks for the user PIN of a slot's token and logs in with it; from there the user may change the
// PIN instead. The PIN goes only to the token that the slot held when the caller locked it.
class CLoginUI : public CPinDialog {
 public:
  // The slot is looked up at once: construct it under the caller's lock.
  explicit CLoginUI(CK_SLOT_ID slotId, HWND owner = nullptr);
  explicit CLoginUI(SlotPtr slot, HWND owner = nullptr);
  ~CLoginUI() override;

  // Shows the dialog until the user is logged in or cancels (IDCANCEL; otherwise IDOK), the PIN is
  // blocked or the token has gone. The caller holds the slot's lock exactly once, and holds it
  // again on return; it is given up for a moment after each notice to the other processes.
  int Run();

  bool IsLoggedIn() const { return loggedIn_; }
  bool IsRemoved() const { return removed_; }
  bool IsBlocked() const { return blocked_; }
  // Why the last attempt failed, as a SCARD_* or NTE_* code.
  HRESULT error() const { return error_; }

 private:
  void RegisterHandlers();
  INT_PTR OnInitDialog();
  INT_PTR OnCommand(int id, int code);
  void OnChangePinButton();
  void UpdateLoginButton();
  void OnFieldChanged(size_t field) override;

  // Attempts with the PIN that the dialog collected, which they wipe.
  bool Login();
  bool ChangePin();
  bool HoldsToken() const;
  bool Removed();
  bool Failed(CK_RV result, PinId id, bool warnOfLastTry);
  void Tell(const std::wstring& text) const;
  void SendNotice();

  SlotPtr slot_;
  PinEntry pins_;
  bool loggedIn_ = false;
  bool removed_ = false;
  bool blocked_ = false;
  HRESULT error_ = NTE_FAIL;
  std::optional<SlotEventType> notice_;
};

}  // namespace zorv::tokmod
