/*
 * Stores session objects together with the session that owns each, holding mutex_ over both
 * containers so that no other thread sees one changed without the other.
 */
#include "tokmod/pkcs11/session_objects.h"

namespace zorv::tokmod {

CK_RV SessionObjects::Add(const ObjPtr& object, CK_SESSION_HANDLE owner) {
  const ThreadMutexHolder lock(mutex_);
  if (objects_.AddObject(object) != CKR_OK) return CKR_GENERAL_ERROR;
  owners_[object] = owner;
  return CKR_OK;
}

CK_RV SessionObjects::Remove(const ObjPtr& object) {
  const ThreadMutexHolder lock(mutex_);
  owners_.erase(object);
  return objects_.RemoveObject(object) == CKR_OK ? CKR_OK : CKR_GENERAL_ERROR;
}

void SessionObjects::RemoveAllOf(CK_SESSION_HANDLE owner) {
  const ThreadMutexHolder lock(mutex_);
  // The predicate removes as it tests: the owner check comes first and spares other sessions'
  // objects, and an object whose removal fails keeps its entry.
  std::erase_if(owners_, [&](const auto& entry) {
    return entry.second == owner && objects_.RemoveObject(entry.first) == CKR_OK;
  });
}

ObjPtr SessionObjects::Get(CK_OBJECT_HANDLE handle) const {
  const ThreadMutexHolder lock(mutex_);
  return objects_.GetObject(handle);
}

}  // namespace zorv::tokmod
