#include "tokmod/core/store/token_containers.h"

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

ObjList Joined(ObjList first, const ObjList& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace

std::optional<ContainerId> ContMgrWithObj::ContainerOf(const ObjList& objects) const {
  for (const ObjPtr& object : objects) {
    if (const auto location = object ? containers_.FindObject(object) : std::nullopt)
      return location->id;
  }
  return std::nullopt;
}

CK_RV ContMgrWithObj::AttachObject(const ObjPtr& object, std::optional<KeyLocation> location) {
  if (!location && object) location = containers_.Placement(*object);
  RETURN_IF_FAILED(StoreAndCommit(
      objects_, containers_, location ? std::optional(location->id) : std::nullopt,
      ObjList(1, object), [&] { return containers_.AttachObject(object, location); }));
  events_.Notify(SlotEventType::ObjectCreated);
  return CKR_OK;
}

CK_RV ContMgrWithObj::AttachObjects(const ObjList& objects, KeyLocation location) {
  RETURN_IF_FAILED(StoreAndCommit(objects_, containers_, location.id, objects,
                                  [&] { return containers_.AttachObjects(objects, location); }));
  events_.Notify(SlotEventType::ObjectCreated);
  return CKR_OK;
}

CK_RV ContMgrWithObj::CreateContainerHolding(std::wstring_view name, KeySlot slot,
                                             const ObjList& objects, ContainerId& id) {
  if (const auto existing = FindContainer(name)) {
    id = *existing;
    return kAlreadyExists;
  }
  id = containers_.LowestFreeId();
  RETURN_IF_FAILED(StoreAndCommit(objects_, containers_, id, objects, [&] {
    return containers_.CreateContainerHolding(name, slot, objects, id);
  }));
  events_.Notify(SlotEventType::ObjectCreated);
  return CKR_OK;
}

CK_RV ContMgrWithObj::DetachObject(const ObjPtr& object, bool dropEmptyContainer) {
  return DetachObjects(ObjList(1, object), dropEmptyContainer);
}

CK_RV ContMgrWithObj::DetachObjects(const ObjList& objects, bool dropEmptyContainers) {
  TidyStrays(objects_, containers_);
  TransitScope transit(containers_, ContainerOf(objects), objects_.TransitIdsOf(objects));
  RETURN_IF_FAILED(transit.Result());
  ContainerMap before = containers_.Snapshot();
  RETURN_IF_FAILED(containers_.DetachObjects(objects, dropEmptyContainers));
  return DeleteLetGo(InDeletingOrder(objects), std::move(before), transit);
}

CK_RV ContMgrWithObj::DeleteContainer(ContainerId id) {
  TidyStrays(objects_, containers_);
  ObjList held;
  for (KeySlot slot : kKeySlots) {
    for (KeyIndex index : kKeyIndexes) {
      if (const ObjPtr object = GetObject({id, slot}, index)) held.push_back(object);
    }
  }
  TransitScope transit(containers_, id, objects_.TransitIdsOf(held));
  RETURN_IF_FAILED(transit.Result());
  ContainerMap before = containers_.Snapshot();
  RETURN_IF_FAILED(containers_.DeleteContainer(id));
  return DeleteLetGo(InDeletingOrder(std::move(held)), std::move(before), transit);
}

CK_RV ContMgrWithObj::ReplaceObjects(const ObjList& objects, KeyLocation location,
                                     const ObjList& displaced) {
  TidyStrays(objects_, containers_);
  TransitScope transit(containers_, location.id, objects_.TransitIdsOf(Joined(objects, displaced)));
  RETURN_IF_FAILED(transit.Result());
  ContainerMap before = containers_.Snapshot();
  RETURN_IF_FAILED(AttachObjects(objects, location));
  const ObjList old = InDeletingOrder(displaced);
  // The first to go is the private key, if one goes; until it has gone or become a stray, the
  // change can still be taken back.
  auto next = old.begin();
  if (next != old.end()) {
    if (const CK_RV failure = DeleteOrDrop(*next, objects_, containers_, transit)) {
      // Only when the key slot holds the old keys again may the new ones go.
      if (containers_.Restore(std::move(before)) == CKR_OK)
        Unstore(objects, objects_, containers_, transit);
      return failure;
    }
    ++next;
  }
  // A public key or certificate that stays is a stray, or is placed again by its key at the next
  // refresh, or stays an object of its own.
  for (; next != old.end(); ++next) (void)DeleteOrDrop(*next, objects_, containers_, transit);
  events_.Notify(SlotEventType::ObjectDestroyed);
  return CKR_OK;
}

CK_RV ContMgrWithObj::DeleteLetGo(const ObjList& objects, ContainerMap before,
                                  TransitScope& transit) {
  ObjList gone;
  for (const ObjPtr& object : objects) {
    if (const CK_RV failure = DeleteOrDrop(object, objects_, containers_, transit)) {
      Forget(before, gone);
      (void)containers_.Restore(std::move(before));  // The failure is the one to report.
      if (!gone.empty()) events_.Notify(SlotEventType::ObjectDestroyed);
      return failure;
    }
    gone.push_back(object);
  }
  events_.Notify(SlotEventType::ObjectDestroyed);
  return CKR_OK;
}

}  // namespace zorv::tokmod
