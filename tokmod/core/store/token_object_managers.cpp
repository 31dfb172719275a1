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
  for (const ObjPtr& object : found.added) RETURN_IF_FAILED(ObjMgrImpl::AddObject(object));
  for (const ObjPtr& object : found.removed) RETURN_IF_FAILED(ObjMgrImpl::RemoveObject(object));
  if (changes) *changes = std::move(found);
  return CKR_OK;
}

CK_RV ObjMgrWithStore::AddObject(const ObjPtr& object) {
  if (!object) return CKR_ARGUMENTS_BAD;
  const CK_OBJECT_CLASS objectClass = ClassOf(*object);
  events_.Notify(SlotEventType::ObjectCreateBegin, objectClass);
  if (const CK_RV failure = store_.WriteObject(object)) {
    events_.Notify(SlotEventType::ObjectCreateFailed, objectClass);
    return failure;
  }
  events_.Notify(SlotEventType::ObjectCreateDone, objectClass);
  return ObjMgrImpl::AddObject(object);
}

CK_RV ObjMgrWithStore::ModifyObject(const ObjPtr& object) {
  if (!object) return CKR_ARGUMENTS_BAD;
  return store_.WriteObject(object);
}

CK_RV ObjMgrWithStore::RemoveObject(const ObjPtr& object) {
  if (!object) return CKR_ARGUMENTS_BAD;
  RETURN_IF_FAILED(store_.DeleteObject(object));
  return ObjMgrImpl::RemoveObject(object);
}

void ObjMgrWithStore::Forget(const ObjPtr& object) {
  static_cast<void>(ObjMgrImpl::RemoveObject(object));  // It cannot fail for an object.
}

// A change that brings or takes away a key that a container records commits at the container map;
// any other commits at its object records.
CK_RV ChangeObjects(ObjMgrWithStore& objects, const ContMgrFsStore& containers,
                    const ObjList& added, const ObjList& removed,
                    const std::function<CK_RV()>& commit) {
  const auto isKey = [](const ObjPtr& object) { return object && IsKey(*object); };
  const auto isHeldKey = [&](const ObjPtr& object) {
    return isKey(object) && containers.FindObject(object).has_value();
  };
  const bool byContainers =
      std::ranges::any_of(added, isKey) || std::ranges::any_of(removed, isHeldKey);
  std::vector<JournalEntry> gone;
  for (const ObjPtr& object : removed) {
    if (object) RETURN_IF_FAILED(objects.store().DescribeDeletion(object, gone));
  }
  ChangeScope change(objects.store().GetJournal(),
                     byContainers ? CommitKind::kNotYet : CommitKind::kOnRecords, gone);
  RETURN_IF_FAILED(change.Result());
  // The settling of the change takes them off the card.
  ScopeExit forget([&] {
    for (const ObjPtr& object : added) objects.Forget(object);
  });
  for (const ObjPtr& object : added) RETURN_IF_FAILED(change.Finish(objects.AddObject(object)));
  RETURN_IF_FAILED(change.Finish(commit()));
  forget.Dismiss();
  CK_RV tidied = CKR_OK;
  for (const ObjPtr& object : removed) {
    if (!object) continue;
    const CK_RV result = objects.RemoveObject(object);
    // Past the container map's commit the change has happened: what is left to take away, its
    // settling takes.
    if (result != CKR_OK && byContainers) objects.Forget(object);
    if (tidied == CKR_OK) tidied = result;
  }
  const CK_RV reported = change.Finish(tidied);
  return byContainers ? CKR_OK : reported;
}

CK_RV ObjMgrWithCont::Refresh(ObjectChanges* changes) {
  // The objects' refresh settles what a cut left before the containers are read, so that they
  // show the outcome.
  ObjectChanges found;
  RETURN_IF_FAILED(objects_.Refresh(&found));
  RETURN_IF_FAILED(containers_.Load());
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
  RETURN_IF_FAILED(ChangeObjects(objects_, containers_, {object}, {},
                                 [&] { return containers_.AttachObject(object); }));
  events_.Notify(SlotEventType::ObjectCreated);
  return CKR_OK;
}

CK_RV ObjMgrWithCont::AddObjects(const ObjList& objects) {
  RETURN_IF_FAILED(ChangeObjects(objects_, containers_, objects, {},
                                 [&] { return containers_.AttachEach(objects); }));
  for (size_t i = 0; i < objects.size(); ++i) events_.Notify(SlotEventType::ObjectCreated);
  return CKR_OK;
}

CK_RV ObjMgrWithCont::ModifyObject(const ObjPtr& object) {
  const CK_RV result = objects_.ModifyObject(object);
  events_.Notify(SlotEventType::ObjectModified);
  return result;
}

// The container lets go first, so that it never names a key that is gone.
CK_RV ObjMgrWithCont::RemoveObject(const ObjPtr& object) {
  RETURN_IF_FAILED(ChangeObjects(objects_, containers_, {}, {object},
                                 [&] { return containers_.DetachObject(object, true); }));
  events_.Notify(SlotEventType::ObjectDestroyed);
  return CKR_OK;
}

}  // namespace zorv::tokmod
