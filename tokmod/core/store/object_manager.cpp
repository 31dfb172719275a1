#include "tokmod/core/store/object_manager.h"

namespace zorv::tokmod {

CK_RV IObjectManager::AddObjects(const ObjList& objects) {
  for (size_t added = 0; added < objects.size(); ++added) {
    if (const CK_RV failure = AddObject(objects[added])) {
      while (added-- > 0) (void)RemoveObject(objects[added]);  // The failure is the one to report.
      return failure;
    }
  }
  return CKR_OK;
}

CK_RV ObjMgrImpl::AddObject(const ObjPtr& object) {
  if (!object) return CKR_ARGUMENTS_BAD;
  while (object->handle() == CK_INVALID_HANDLE) {
    if (!objects_.contains(++lastHandle_)) object->set_handle(lastHandle_);
  }
  objects_[object->handle()] = object;
  return CKR_OK;
}

CK_RV ObjMgrImpl::RemoveObject(const ObjPtr& object) {
  if (!object) return CKR_ARGUMENTS_BAD;
  objects_.erase(object->handle());
  return CKR_OK;
}

ObjPtr ObjMgrImpl::GetObject(CK_OBJECT_HANDLE handle) const {
  const auto found = objects_.find(handle);
  return found == objects_.end() ? nullptr : found->second;
}

ObjList ObjMgrImpl::ListObjects() const {
  ObjList list;
  for (const auto& [handle, object] : objects_) list.push_back(object);
  return list;
}

CK_RV SessionObjMgr::SetHeldObject(ObjPtr object, size_t row, size_t column) {
  if (row >= kRows || column >= kColumns) return CKR_ARGUMENTS_BAD;
  held_[row][column] = std::move(object);
  return CKR_OK;
}

CK_RV SessionObjMgr::ClearHeldObject(size_t row, size_t column) {
  return SetHeldObject(nullptr, row, column);
}

CK_RV SessionObjMgr::GetHeldObject(size_t row, size_t column, ObjPtr& object) const {
  if (row >= kRows || column >= kColumns) return CKR_ARGUMENTS_BAD;
  object = held_[row][column];
  return CKR_OK;
}

}  // namespace zorv::tokmod
