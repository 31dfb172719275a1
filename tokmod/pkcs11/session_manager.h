#pragma once

#include <map>

#include "tokmod/pkcs11/session.h"

namespace zorv::tokmod {

// The PKCS#11 sessions of one Windows session. Its lock is the innermost of the library. Logins
// belong to the token, not to a session.
class CP11SessionManager {
 public:
  // Null for an unknown handle.
  std::shared_ptr<CP11Session> GetSession(CK_SESSION_HANDLE handle) const;

  // The rest needs the slot locked.

  [[nodiscard]] CK_RV OpenSession(CK_SLOT_ID slotId, Slot& slot, CK_FLAGS flags,
                                  CK_SESSION_HANDLE& handle);

  // Whoever leaves a slot without sessions logs it out. Without a token the sessions are closed
  // all the same.
  [[nodiscard]] CK_RV CloseSession(CK_SESSION_HANDLE handle, IAuthManager* auth);
  [[nodiscard]] CK_RV CloseAllSessions(CK_SLOT_ID slotId, Slot& slot);

  size_t CountSessions(CK_SLOT_ID slotId) const;
  size_t CountRwSessions(CK_SLOT_ID slotId) const;
  bool HasRoSession(CK_SLOT_ID slotId) const {
    return CountSessions(slotId) > CountRwSessions(slotId);
  }

  // The user, or else the SO; nobody without a token.
  [[nodiscard]] static CK_RV LogoutSlot(IAuthManager* auth);

 private:
  using Filter = std::function<bool(const CP11Session&)>;

  CK_SESSION_HANDLE MakeHandle();
  size_t Count(const Filter& accepts) const;
  void Close(const Filter& accepts);

  SessionObjects objects_;  // Outlives the sessions.
  mutable ThreadMutex mutex_;
  std::map<CK_SESSION_HANDLE, std::shared_ptr<CP11Session>> sessions_;
  CK_SESSION_HANDLE lastHandle_ = CK_INVALID_HANDLE;
};

// Null when memory runs out.
std::shared_ptr<CP11SessionManager> GetP11SessionManager();

}  // namespace zorv::tokmod
