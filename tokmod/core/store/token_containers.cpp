#include "tokmod/core/store/token_containers.h"

namespace zorv::tokmod {

// One event for each object, once the change has happened and while the caller still holds the
// token: another process that reads it waits for it and finds the whole change.
void ContMgrWithObj::Announce(SlotEventType type, size_t count) const {
  for (size_t i = 0; i < count; ++i) events_.Notify(type);
}

CK_RV ContMgrWithObj::AttachObject(const ObjPtr& object, std::optional<KeyLocation> location) {
  RETURN_IF_FAILED(ChangeObjects(objects_, containers_, {object}, {},
                                 [&] { return containers_.AttachObject(object, location); }));
  Announce(SlotEventType::ObjectCreated, 1);
  return CKR_OK;
}

CK_RV ContMgrWithObj::AttachObjects(const ObjList& objects, KeyLocation location) {
  RETURN_IF_FAILED(ChangeObjects(objects_, containers_, objects, {},
                                 [&] { return containers_.AttachObjects(objects, location); }));
  Announce(SlotEventType::ObjectCreated, objects.size());
  return CKR_OK;
}

CK_RV ContMgrWithObj::CreateContainerHolding(std::wstring_view name, KeySlot slot,
                                             const ObjList& objects, ContainerId& id) {
  if (const auto existing = FindContainer(name)) {
    id = *existing;
    return kAlreadyExists;
  }
  RETURN_IF_FAILED(ChangeObjects(objects_, containers_, objects, {}, [&] {
    return containers_.CreateContainerHolding(name, slot, objects, id);
  }));
  Announce(SlotEventType::ObjectCreated, objects.size());
  return CKR_OK;
}

CK_RV ContMgrWithObj::DetachObject(const ObjPtr& object, bool dropEmptyContainer) {
  return DetachObjects(ObjList(1, object), dropEmptyContainer);
}

CK_RV ContMgrWithObj::DetachObjects(const ObjList& objects, bool dropEmptyContainers) {
  RETURN_IF_FAILED(ChangeObjects(objects_, containers_, {}, objects, [&] {
    return containers_.DetachObjects(objects, dropEmptyContainers);
  }));
  Announce(SlotEventType::ObjectDestroyed, objects.size());
  return CKR_OK;
}

CK_RV ContMgrWithObj::DeleteContainer(ContainerId id) {
  ObjList held;
  for (KeySlot slot : kKeySlots) {
    for (KeyIndex index : kKeyIndexes) {
      if (const ObjPtr object = GetObject({id, slot}, index)) held.push_back(object);
    }
  }
  RETURN_IF_FAILED(ChangeObjects(objects_, containers_, {}, held,
                                 [&] { return containers_.DeleteContainer(id); }));
  Announce(SlotEventType::ObjectDestroyed, held.size());
  return CKR_OK;
}

CK_RV ContMgrWithObj::ReplaceObjects(const ObjList& objects, KeyLocation location,
                                     const ObjList& displaced) {
  RETURN_IF_FAILED(ChangeObjects(objects_, containers_, objects, displaced, [&] {
    return containers_.ReplaceObjects(objects, location, displaced);
  }));
  Announce(SlotEventType::ObjectCreated, objects.size());
  Announce(SlotEventType::ObjectDestroyed, displaced.size());
  return CKR_OK;
}

}  // namespace zorv::tokmod
