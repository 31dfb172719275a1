#include "tokmod/core/store/token_object_managers.h"

#include <iterator>

#include "base/unique_resource.h"

#include "tokmod/core/store/card_keys.h"
#include "tokmod/core/store/object_file.h"

namespace zorv::tokmod {
namespace {

// Keys come first, so that a certificate finds the container of its key.
ObjList ContainerObjectsInPlacingOrder(const ObjList& objects) {
  ObjList ordered;
  for (CK_OBJECT_CLASS wanted : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE}) {
    std::ranges::copy_if(objects, std::back_inserter(ordered),
                         [&](const ObjPtr& object) { return ClassOf(*object) == wanted; });
  }
  return ordered;
}

}  // namespace

CK_RV ObjMgrWithStore::Refresh(ObjectChanges* changes) {
  ObjectChanges found;
  RETURN_IF_FAILED(store_.CollectChanges(ListObjects(), found));
  std::erase_if(found.added,
                [&](const ObjPtr& object) { return std::ranges::count(dropped_, object) != 0; });
  for (const ObjPtr& object : found.added) RETURN_IF_FAILED(ObjMgrImpl::AddObject(object));
  for (const ObjPtr& object : found.removed) RETURN_IF_FAILED(ObjMgrImpl::RemoveObject(object));
  if (changes) *changes = std::move(found);
  return CKR_OK;
}

CK_RV ObjMgrWithStore::AddObject(const ObjPtr& object) {
  if (!object) return CKR_ARGUMENTS_BAD;
  const CK_OBJECT_CLASS objectClass = ClassOf(*object);
  events_.Notify(SlotEventType::ObjectCreateBegin, objectClass);
  DeleteDropped();
  if (const CK_RV failure = store_.WriteObject(object)) {
    events_.Notify(SlotEventType::ObjectCreateFailed, objectClass);
    return failure;
  }
  events_.Notify(SlotEventType::ObjectCreateDone, objectClass);
  return ObjMgrImpl::AddObject(object);
}

CK_RV ObjMgrWithStore::ModifyObject(const ObjPtr& object) {
  if (!object) return CKR_ARGUMENTS_BAD;
  DeleteDropped();
  return store_.WriteObject(object);
}

CK_RV ObjMgrWithStore::RemoveObject(const ObjPtr& object) {
  if (!object) return CKR_ARGUMENTS_BAD;
  DeleteDropped();
  RETURN_IF_FAILED(store_.DeleteObject(object));
  return ObjMgrImpl::RemoveObject(object);
}

void ObjMgrWithStore::Drop(const ObjPtr& object) {
  if (std::ranges::count(dropped_, object) == 0) dropped_.push_back(object);
  static_cast<void>(ObjMgrImpl::RemoveObject(object));  // It is in the handle map.
}

bool ObjMgrWithStore::DeleteDropped() {
  std::erase_if(dropped_, [&](const ObjPtr& object) {
    const CK_RV result = store_.DeleteObject(object);
    return result == CKR_OK || result == kNotFound;
  });
  return dropped_.empty();
}

std::vector<uint16_t> ObjMgrWithStore::TransitIdsOf(const ObjList& objects) {
  std::vector<uint16_t> ids;
  for (const bool keys : {true, false}) {
    for (const ObjPtr& object : objects) {
      const auto id = object && IsKey(*object) == keys ? TransitIdOf(object) : std::nullopt;
      if (id) ids.push_back(*id);
    }
  }
  return ids;
}

std::optional<uint16_t> ObjMgrWithStore::TransitIdOf(const ObjPtr& object) {
  if (!object) return std::nullopt;
  if (IsKey(*object)) {
    if (!HasCardKeyFile(*object)) return std::nullopt;
    return static_cast<uint16_t>(KeyFidOf(*object));
  }
  if (ClassOf(*object) != CKO_CERTIFICATE) return std::nullopt;
  const auto number = ObjectFileNumber(store_.FileNameOf(object));
  if (!number) return std::nullopt;
  return static_cast<uint16_t>(kCertificateTransitBase + *number);
}

bool IsStray(const ObjPtr& object, ObjMgrWithStore& objects, const ContMgrFsStore& containers) {
  const auto id = objects.TransitIdOf(object);
  if (!id || !containers.IsInTransit(*id)) return false;
  return IsKey(*object) ? !containers.RecordsKeyFileAnywhere(*id) : !containers.HoldsKeyOf(*object);
}

void TidyStrays(ObjMgrWithStore& objects, ContMgrFsStore& containers) {
  if (objects.DeleteDropped()) containers.ForgetKept();
}

CK_RV DeleteOrDrop(const ObjPtr& object, ObjMgrWithStore& objects, const ContMgrFsStore& containers,
                   TransitScope& transit) {
  const CK_RV result = objects.RemoveObject(object);
  if (result == CKR_OK || !IsStray(object, objects, containers)) return result;
  objects.Drop(object);
  transit.Keep();
  return CKR_OK;
}

void Unstore(const ObjList& stored, ObjMgrWithStore& objects, const ContMgrFsStore& containers,
             TransitScope& transit) {
  for (const ObjPtr& object : stored) {
    if (objects.GetObject(object->handle()) == object)
      (void)DeleteOrDrop(object, objects, containers, transit);
  }
}

CK_RV StoreAndCommit(ObjMgrWithStore& objects, ContMgrFsStore& containers,
                     std::optional<ContainerId> id, const ObjList& added,
                     const std::function<CK_RV()>& commit) {
  TidyStrays(objects, containers);
  TransitScope transit(containers, id, objects.TransitIdsOf(added));
  RETURN_IF_FAILED(transit.Result());
  // Taken back while the keys are in transit, so that one that cannot be deleted is a stray.
  ScopeExit undo([&] { Unstore(added, objects, containers, transit); });
  for (const ObjPtr& object : added) RETURN_IF_FAILED(objects.AddObject(object));
  RETURN_IF_FAILED(commit());
  undo.Dismiss();
  return CKR_OK;
}

CK_RV ObjMgrWithCont::Refresh(ObjectChanges* changes) {
  RETURN_IF_FAILED(containers_.Load());
  ObjectChanges found;
  RETURN_IF_FAILED(objects_.Refresh(&found));
  RETURN_IF_FAILED(UpdateContainers(found));
  std::erase_if(found.added, [&](const ObjPtr& object) {
    return objects_.GetObject(object->handle()) != object;
  });
  Post(SlotEventType::ObjectDestroyed, found.removed);
  Post(SlotEventType::ObjectModified, found.modified);
  Post(SlotEventType::ObjectCreated, ContainerObjectsInPlacingOrder(found.added));
  if (changes) *changes = std::move(found);
  return CKR_OK;
}

CK_RV ObjMgrWithCont::UpdateContainers(const ObjectChanges& changes) {
  const bool unchanged = changes.added.empty() && changes.removed.empty();
  if (unchanged && placedGeneration_ == containers_.generation()) return CKR_OK;
  const ContStoreBusyGuard busy(containers_);
  // Whether an emptied container went too is for the container files to say.
  for (const ObjPtr& object : changes.removed) {
    RETURN_IF_FAILED(containers_.DetachObject(object, false));
  }
  // Besides the new objects, this places those that a changed container has let go of, and a
  // certificate that came before its key. The keys that the container files record go first, so
  // that a key whose record was cut away finds its partners where they are.
  const ObjList ordered = ContainerObjectsInPlacingOrder(ListObjects());
  for (const bool recordedOnly : {true, false}) {
    for (const ObjPtr& object : ordered) {
      if (containers_.FindObject(object) || (recordedOnly && !containers_.RecordsKeyFile(*object)))
        continue;
      // What a change that was cut brought or left, or a deleted public key left when its
      // deletion was cut after its container let go.
      if (!recordedOnly &&
          (IsStray(object, objects_, containers_) || containers_.LetGoOf(*object))) {
        objects_.Drop(object);
        continue;
      }
      RETURN_IF_FAILED(containers_.AttachObject(object));
    }
  }
  placedGeneration_ = containers_.generation();
  return CKR_OK;
}

void ObjMgrWithCont::Post(SlotEventType type, const ObjList& objects) const {
  for (const ObjPtr& object : objects) events_.Post(type, object->handle());
}

CK_RV ObjMgrWithCont::AddObject(const ObjPtr& object) {
  const ObjList added(1, object);
  RETURN_IF_FAILED(StoreAndCommit(objects_, containers_, PlacementOf(added), added,
                                  [&] { return containers_.AttachObject(object); }));
  events_.Notify(SlotEventType::ObjectCreated);
  return CKR_OK;
}

CK_RV ObjMgrWithCont::AddObjects(const ObjList& objects) {
  RETURN_IF_FAILED(StoreAndCommit(objects_, containers_, PlacementOf(objects), objects,
                                  [&] { return containers_.AttachEach(objects); }));
  events_.Notify(SlotEventType::ObjectCreated);
  return CKR_OK;
}

std::optional<ContainerId> ObjMgrWithCont::PlacementOf(const ObjList& objects) const {
  for (const ObjPtr& object : objects) {
    if (const auto location = object ? containers_.Placement(*object) : std::nullopt)
      return location->id;
  }
  return std::nullopt;
}

CK_RV ObjMgrWithCont::ModifyObject(const ObjPtr& object) {
  const CK_RV result = objects_.ModifyObject(object);
  events_.Notify(SlotEventType::ObjectModified);
  return result;
}

CK_RV ObjMgrWithCont::RemoveObject(const ObjPtr& object) {
  // The container lets go first, so that it never names a key that is gone.
  ContainerMap before = containers_.Snapshot();
  RETURN_IF_FAILED(containers_.DetachObject(object, true));
  if (const CK_RV failure = objects_.RemoveObject(object)) {
    (void)containers_.Restore(std::move(before));  // The failure is the one to report.
    return failure;
  }
  events_.Notify(SlotEventType::ObjectDestroyed);
  return CKR_OK;
}

}  // namespace zorv::tokmod
