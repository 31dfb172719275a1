#include "tokmod/pkcs11/session_scope.h"

#include <algorithm>

#include "tokmod/core/store/card_keys.h"
#include "tokmod/mechanisms/alg_factory.h"

namespace zorv::tokmod {

CK_RV AsCallerSees(const Slot* slot, CK_RV result, CK_RV away) {
  // Only these can stand for a card that went or stopped answering. Any other code is the
  // caller's own error, or what the card answered, and says what happened.
  constexpr CK_RV kCardFailures[] = {CKR_GENERAL_ERROR, CKR_FUNCTION_FAILED, CKR_DEVICE_ERROR,
                                     CKR_DEVICE_REMOVED, CKR_TOKEN_NOT_PRESENT};
  if (!std::ranges::count(kCardFailures, result)) return result;
  if (!slot || !slot->HasToken() || slot->IsTokenAway()) return away;
  // The catch-all of the layers below, which would hide a card that has stopped answering.
  return result == CKR_GENERAL_ERROR && slot->IsCardSilent() ? CKR_DEVICE_ERROR : result;
}

// The card cannot be left to decide: it stays logged in after a logout, or by another process.
bool KeyNeedsLogin(const IObj& key) {
  const bool holdsSecret = ClassOf(key) == CKO_PRIVATE_KEY || ClassOf(key) == CKO_SECRET_KEY;
  return key.IsTrue(CKA_PRIVATE) || (holdsSecret && key.IsTrue(CKA_TOKEN));
}

CK_RV SessionScope::RefreshObjects() const {
  return slot_.RefreshObjects() == CKR_OK ? CKR_OK : CKR_GENERAL_ERROR;
}

bool SessionScope::IsUserLoggedIn() const {
  return slot_.HasToken() && tokmod::IsUserLoggedIn(*slot_.GetAuthManager());
}

CK_STATE SessionScope::State() const {
  if (!readWrite_) return IsUserLoggedIn() ? CKS_RO_USER_FUNCTIONS : CKS_RO_PUBLIC_SESSION;
  if (slot_.HasToken() && IsSoLoggedIn(*slot_.GetAuthManager())) return CKS_RW_SO_FUNCTIONS;
  return IsUserLoggedIn() ? CKS_RW_USER_FUNCTIONS : CKS_RW_PUBLIC_SESSION;
}

// What a cut left takes room that the card's journal can give back.
CK_RV SessionScope::RequireRoomFor(uint64_t size) const {
  // Memory that could not be asked for is not memory that ran out: the card failed, or went.
  if (!slot_.HasToken()) return CKR_DEVICE_REMOVED;
  IToken& token = *slot_.GetToken();
  for (bool settled = false;; settled = true) {
    CK_ULONG free = 0;
    if (token.GetFreeMemory(free) != CKR_OK) return CKR_DEVICE_ERROR;
    if (size <= free) return CKR_OK;
    IStore* store = token.GetStore();
    bool freed = false;
    if (settled || !store || store->Settle(freed) != CKR_OK || !freed) return CKR_DEVICE_MEMORY;
  }
}

ObjPtr SessionScope::GetObject(CK_OBJECT_HANDLE handle) const {
  if (IsSessionObjectHandle(handle)) return sessionObjects_.Get(handle);
  const IObjectManager* objects = slot_.GetObjectManager();
  return objects ? objects->GetObject(handle) : nullptr;
}

CK_RV SessionScope::AddObject(const ObjPtr& object) const {
  if (!object->IsTrue(CKA_TOKEN)) return sessionObjects_.Add(object, session_);
  IObjectManager* objects = slot_.GetObjectManager();
  if (!objects) return CKR_GENERAL_ERROR;
  const CK_RV result = objects->AddObject(object);
  if (result != CKR_OK) Discard(object);
  return result;
}

CK_RV SessionScope::AddObjects(const ObjList& objects) const {
  CK_RV result = CKR_OK;
  if (!objects.empty() && objects.front()->IsTrue(CKA_TOKEN)) {
    IObjectManager* tokenObjects = slot_.GetObjectManager();
    result = tokenObjects ? tokenObjects->AddObjects(objects) : CKR_GENERAL_ERROR;
  } else {
    for (const ObjPtr& object : objects) {
      if ((result = sessionObjects_.Add(object, session_)) != CKR_OK) break;
    }
  }
  // The change of token objects settles on the card; what it left is the journal's.
  if (result == CKR_OK || objects.front()->IsTrue(CKA_TOKEN)) return result;
  for (const ObjPtr& object : objects) {
    if (GetObject(object->handle()) == object) {
      static_cast<void>(RemoveObject(object));  // The failure is the one to report.
    } else if (HasCardKeyFile(*object)) {
      static_cast<void>(slot_.GetToken()->DeleteFile(KeyFidOf(*object)));
    }
  }
  return result;
}

CK_RV SessionScope::ModifyObject(const ObjPtr& object) const {
  return object->IsTrue(CKA_TOKEN) ? slot_.GetObjectManager()->ModifyObject(object) : CKR_OK;
}

CK_RV SessionScope::RemoveObject(const ObjPtr& object) const {
  return object->IsTrue(CKA_TOKEN) ? slot_.GetObjectManager()->RemoveObject(object)
                                   : sessionObjects_.Remove(object);
}

CK_RV SessionScope::ImportKey(const ObjPtr& key) const {
  AlgFactory::AlgPtr import;
  if (slot_.GetAlgFactory()->CreateImport({CKM_IMPORT_KEY}, key, import) != CKR_OK)
    return CKR_GENERAL_ERROR;
  return import->Execute();
}

// Best effort: the caller has a failure to report already. A token object's change settles on the
// card, whatever it left.
void SessionScope::Discard(const ObjPtr& object) const {
  if (object->IsTrue(CKA_TOKEN)) return;
  if (object->handle() != CK_INVALID_HANDLE) {
    static_cast<void>(RemoveObject(object));
  } else if (HasCardKeyFile(*object)) {
    static_cast<void>(slot_.GetToken()->DeleteFile(KeyFidOf(*object)));
  }
}

}  // namespace zorv::tokmod
