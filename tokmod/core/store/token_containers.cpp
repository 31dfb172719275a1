#include "tokmod/core/store/token_containers.h"

#include "base/unique_resource.h"

namespace zorv::tokmod {

CK_RV ContMgrWithObj::AttachObject(const ObjPtr& object, std::optional<KeyLocation> location) {
  RETURN_IF_FAILED(objects_.AddObject(object));
  const CK_RV result = containers_.AttachObject(object, location);
  events_.Notify(SlotEventType::ObjectCreated);
  return result;
}

CK_RV ContMgrWithObj::AttachObjects(const ObjList& objects, KeyLocation location) {
  ScopeExit undo([&] {
    for (const ObjPtr& object : objects) (void)objects_.RemoveObject(object);  // If it is stored.
  });
  for (const ObjPtr& object : objects) RETURN_IF_FAILED(objects_.AddObject(object));
  RETURN_IF_FAILED(containers_.AttachObjects(objects, location));
  undo.Dismiss();
  events_.Notify(SlotEventType::ObjectCreated);
  return CKR_OK;
}

CK_RV ContMgrWithObj::DetachObject(const ObjPtr& object, bool dropEmptyContainer) {
  RETURN_IF_FAILED(objects_.RemoveObject(object));
  const CK_RV result = containers_.DetachObject(object, dropEmptyContainer);
  events_.Notify(SlotEventType::ObjectDestroyed);
  return result;
}

CK_RV ContMgrWithObj::DeleteContainer(ContainerId id) {
  for (KeySlot slot : kKeySlots) {
    for (KeyIndex index : kKeyIndexes) {
      const ObjPtr object = GetObject({id, slot}, index);
      if (object) RETURN_IF_FAILED(DetachObject(object, false));
    }
  }
  return containers_.DeleteContainer(id);
}

}  // namespace zorv::tokmod
