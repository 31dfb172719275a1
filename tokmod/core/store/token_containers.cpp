#include "tokmod/core/store/token_containers.h"

#include "base/unique_resource.h"

namespace zorv::tokmod {
namespace {

// Private keys first: once one is gone, its key slot has nothing left to go back to.
ObjList InDeletingOrder(ObjList objects) {
  std::ranges::stable_partition(
      objects, [](const ObjPtr& object) { return ClassOf(*object) == CKO_PRIVATE_KEY; });
  return objects;
}

void Forget(ContainerMap& containers, const ObjList& gone) {
  for (auto& [id, container] : containers) {
    for (KeySlotRecord& slot : container.slots) {
      for (ObjPtr& object : slot.objects) {
        if (std::ranges::count(gone, object) != 0) object = nullptr;
      }
    }
  }
}

}  // namespace

CK_RV ContMgrWithObj::AttachObject(const ObjPtr& object, std::optional<KeyLocation> location) {
  RETURN_IF_FAILED(objects_.AddObject(object));
  if (const CK_RV failure = containers_.AttachObject(object, location)) {
    (void)objects_.RemoveObject(object);  // The failure is the one to report.
    return failure;
  }
  events_.Notify(SlotEventType::ObjectCreated);
  return CKR_OK;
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
  ContainerMap before = containers_.Snapshot();
  RETURN_IF_FAILED(containers_.DetachObject(object, dropEmptyContainer));
  return DeleteLetGo({object}, std::move(before));
}

CK_RV ContMgrWithObj::DeleteContainer(ContainerId id) {
  ObjList held;
  for (KeySlot slot : kKeySlots) {
    for (KeyIndex index : kKeyIndexes) {
      if (const ObjPtr object = GetObject({id, slot}, index)) held.push_back(object);
    }
  }
  ContainerMap before = containers_.Snapshot();
  RETURN_IF_FAILED(containers_.DeleteContainer(id));
  return DeleteLetGo(InDeletingOrder(std::move(held)), std::move(before));
}

CK_RV ContMgrWithObj::ReplaceObjects(const ObjList& objects, KeyLocation location,
                                     const ObjList& displaced) {
  ContainerMap before = containers_.Snapshot();
  RETURN_IF_FAILED(AttachObjects(objects, location));
  const ObjList old = InDeletingOrder(displaced);
  // The first to go is the private key, if one goes; until it has gone, nothing has changed.
  auto next = old.begin();
  if (next != old.end()) {
    if (const CK_RV failure = objects_.RemoveObject(*next)) {
      // Only when the key slot holds the old keys again may the new ones go.
      if (containers_.Restore(std::move(before)) == CKR_OK) {
        for (const ObjPtr& object : objects) (void)objects_.RemoveObject(object);
      }
      return failure;
    }
    ++next;
  }
  // A public key or certificate that stays is placed again by its key at the next refresh, or stays
  // an object of its own.
  for (; next != old.end(); ++next) (void)objects_.RemoveObject(*next);
  events_.Notify(SlotEventType::ObjectDestroyed);
  return CKR_OK;
}

CK_RV ContMgrWithObj::DeleteLetGo(const ObjList& objects, ContainerMap before) {
  ObjList gone;
  CK_RV result = CKR_OK;
  for (const ObjPtr& object : objects) {
    if ((result = objects_.RemoveObject(object)) != CKR_OK) break;
    gone.push_back(object);
  }
  if (result != CKR_OK) {
    Forget(before, gone);
    (void)containers_.Restore(std::move(before));  // The failure is the one to report.
  }
  if (!gone.empty()) events_.Notify(SlotEventType::ObjectDestroyed);
  return result;
}

}  // namespace zorv::tokmod
