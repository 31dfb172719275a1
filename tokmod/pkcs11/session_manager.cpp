/*
 * Keeps the table of open PKCS#11 sessions and ties it to the token's login, so that a slot left
 * without sessions is logged out. Lookups, counts and changes take mutex_ for the map, while steps
 * that span several of them rely on the caller's slot lock. Sessions are shared pointers, so a
 * call that has looked one up can finish after it was closed.
 */
#include "tokmod/pkcs11/session_manager.h"

#include "tokmod/core/slots/session_registry.h"

namespace zorv::tokmod {

std::shared_ptr<CP11Session> CP11SessionManager::GetSession(CK_SESSION_HANDLE handle) const {
  const ThreadMutexHolder lock(mutex_);
  const auto found = sessions_.find(handle);
  return found == sessions_.end() ? nullptr : found->second;
}

CK_RV CP11SessionManager::OpenSession(CK_SLOT_ID slotId, Slot& slot, CK_FLAGS flags,
                                      CK_SESSION_HANDLE& handle) {
  const bool readWrite = flags & CKF_RW_SESSION;
  // CountRwSessions takes mutex_ itself and gives it up before the insertion below takes it; the
  // slot lock keeps the count true in between.
  if (!readWrite && IsSoLoggedIn(*slot.GetAuthManager()) && CountRwSessions(slotId) != 0) {
    return CKR_SESSION_READ_WRITE_SO_EXISTS;
  }
  const ThreadMutexHolder lock(mutex_);
  const CK_SESSION_HANDLE fresh = MakeHandle();
  sessions_.emplace(fresh, std::make_shared<CP11Session>(fresh, slotId, readWrite, objects_));
  handle = fresh;
  return CKR_OK;
}

CK_RV CP11SessionManager::CloseSession(CK_SESSION_HANDLE handle, IAuthManager* auth) {
  const auto closed = GetSession(handle);
  if (!closed) return CKR_SESSION_HANDLE_INVALID;
  // The pointer in closed keeps the session alive, so its address cannot be reused and its slot id
  // can still be read below.
  Close([&](const CP11Session& session) { return &session == closed.get(); });
  return CountSessions(closed->slotId()) == 0 ? LogoutSlot(auth) : CKR_OK;
}

CK_RV CP11SessionManager::CloseAllSessions(CK_SLOT_ID slotId, Slot& slot) {
  Close([&](const CP11Session& session) { return session.slotId() == slotId; });
  return LogoutSlot(slot.GetAuthManager());
}

size_t CP11SessionManager::CountSessions(CK_SLOT_ID slotId) const {
  return Count([&](const CP11Session& session) { return session.slotId() == slotId; });
}

size_t CP11SessionManager::CountRwSessions(CK_SLOT_ID slotId) const {
  return Count([&](const CP11Session& session) {
    return session.slotId() == slotId && session.IsReadWrite();
  });
}

CK_RV CP11SessionManager::LogoutSlot(IAuthManager* auth) {
  if (!auth) return CKR_OK;  // A token that has gone took its login with it.
  auth->Logout(IsUserLoggedIn(*auth) ? kUserPinId : kSoPinId);
  return CKR_OK;
}

// Needs mutex_ held. Counting starts at CK_INVALID_HANDLE (0), so the first handle is 1; once 1
// and 2 were opened and closed, the next is still 3. After a wrap the loop steps over 0 and over
// handles in use.
CK_SESSION_HANDLE CP11SessionManager::MakeHandle() {
  do {
    ++lastHandle_;
  } while (lastHandle_ == CK_INVALID_HANDLE || sessions_.contains(lastHandle_));
  return lastHandle_;
}

size_t CP11SessionManager::Count(const Filter& accepts) const {
  const ThreadMutexHolder lock(mutex_);
  return std::ranges::count_if(sessions_,
                               [&](const auto& entry) { return accepts(*entry.second); });
}

void CP11SessionManager::Close(const Filter& accepts) {
  // A session goes, with its objects, when the last call that runs in it has returned.
  std::vector<std::shared_ptr<CP11Session>> closed;
  const ThreadMutexHolder lock(mutex_);
  for (const auto& [handle, session] : sessions_) {
    if (accepts(*session)) closed.push_back(session);
  }
  // The copies in closed were made first and are declared before the lock, so erasing destroys no
  // session here; they are let go after mutex_ is released.
  std::erase_if(sessions_, [&](const auto& entry) { return accepts(*entry.second); });
}

std::shared_ptr<CP11SessionManager> GetP11SessionManager() {
  return GetSessionSingleton<CP11SessionManager>(SessionSingleton::kP11SessionManager);
}

}  // namespace zorv::tokmod
