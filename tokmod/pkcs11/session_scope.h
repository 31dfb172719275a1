#pragma once

#include "tokmod/core/slots/slot.h"
#include "tokmod/pkcs11/session_objects.h"

namespace zorv::tokmod {

// A call's result as its application is to hear it. A failure that may have come from the card
// (a general or device error, a missing token) is `away` while the slot's token is away, because
// it went during the call or before it, and CKR_DEVICE_ERROR for a general error after the card's
// answer was lost. Every other code, the caller's errors and the card's refusals, stays.
[[nodiscard]] CK_RV AsCallerSees(const Slot* slot, CK_RV result, CK_RV away = CKR_DEVICE_REMOVED);

// Whether using or making a key takes the user's login.
bool KeyNeedsLogin(const IObj& key);

// What one call in a session can reach and is allowed to do. It lives while the slot is locked.
class SessionScope {
 public:
  SessionScope(Slot& slot, SessionObjects& sessionObjects, CK_SESSION_HANDLE session,
               bool readWrite)
      : slot_(slot), sessionObjects_(sessionObjects), session_(session), readWrite_(readWrite) {}

  Slot& slot() const { return slot_; }
  // CKR_GENERAL_ERROR for any failure, an empty slot included.
  [[nodiscard]] CK_RV RefreshObjects() const;

  bool IsReadWrite() const { return readWrite_; }
  bool IsUserLoggedIn() const;
  CK_STATE State() const;
  bool IsSoSession() const { return State() == CKS_RW_SO_FUNCTIONS; }
  bool IsUserSession() const { return IsUserLoggedIn() && !IsSoSession(); }

  [[nodiscard]] CK_RV RequireUser() const {
    return IsUserLoggedIn() ? CKR_OK : CKR_USER_NOT_LOGGED_IN;
  }
  [[nodiscard]] CK_RV RequireLoginFor(const IObj& key) const {
    return KeyNeedsLogin(key) ? RequireUser() : CKR_OK;
  }
  // The card lets only the user write token objects, and may still hold a login that has ended
  // here: asking for it here answers the same whatever the card remembers.
  [[nodiscard]] CK_RV RequireUserToChange(const IObj& object) const {
    return object.IsTrue(CKA_TOKEN) || object.IsTrue(CKA_PRIVATE) ? RequireUser() : CKR_OK;
  }
  [[nodiscard]] CK_RV RequireWritable(bool tokenObject) const {
    return tokenObject && !readWrite_ ? CKR_SESSION_READ_ONLY : CKR_OK;
  }
  // Session objects too are measured against the card's free memory; CKR_DEVICE_ERROR when it
  // cannot be read.
  [[nodiscard]] CK_RV RequireRoomFor(uint64_t size) const;

  // Each of these goes to the token or to the session objects, by handle or by CKA_TOKEN.
  ObjPtr GetObject(CK_OBJECT_HANDLE handle) const;
  // After a failure nothing of the object stays on the card.
  [[nodiscard]] CK_RV AddObject(const ObjPtr& object) const;
  // Objects that are all token objects or all session objects, in order; both or neither.
  [[nodiscard]] CK_RV AddObjects(const ObjList& objects) const;
  [[nodiscard]] CK_RV ModifyObject(const ObjPtr& object) const;
  [[nodiscard]] CK_RV RemoveObject(const ObjPtr& object) const;

  // Writes a token key's material into the card, before the key is added.
  [[nodiscard]] CK_RV ImportKey(const ObjPtr& key) const;
  // Undoes the making of an object, however far that has come.
  void Discard(const ObjPtr& object) const;

 private:
  Slot& slot_;
  SessionObjects& sessionObjects_;
  const CK_SESSION_HANDLE session_;
  const bool readWrite_;
};

}  // namespace zorv::tokmod
