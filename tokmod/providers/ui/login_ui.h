#pragma once

#include "base/win32.h"
#include "include/cryptoki.h"

namespace zorv::tokmod {

// Asks for the user PIN of a slot's token and logs in with it.
class CLoginUI {
 public:
  explicit CLoginUI(CK_SLOT_ID slotId, HWND owner = nullptr) : slotId_(slotId), owner_(owner) {}

  // Shows the dialog until the user is logged in or cancels (IDCANCEL; otherwise IDOK), the PIN is
  // blocked or the token has gone. The caller holds the slot's lock exactly once, and holds it
  // again on return; it is given up for a moment after each notice to the other processes.
  int Run();

  bool IsLoggedIn() const { return loggedIn_; }
  // Why the last attempt failed, as a SCARD_* or NTE_* code.
  HRESULT error() const { return error_; }

 private:
  CK_SLOT_ID slotId_;
  HWND owner_;
  bool loggedIn_ = false;
  HRESULT error_ = NTE_FAIL;
};

}  // namespace zorv::tokmod
