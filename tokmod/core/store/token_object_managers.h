#pragma once

#include <functional>

#include "tokmod/core/store/container_store.h"
#include "tokmod/core/store/object_manager.h"
#include "tokmod/core/store/reader_events.h"

namespace zorv::tokmod {

// The objects of a token: in the handle map only while they are on the card.
class ObjMgrWithStore final : public ObjMgrImpl {
 public:
  ObjMgrWithStore(IStore& store, const ReaderEvents& events)
      : ObjMgrImpl(kTokenHandleBase), store_(store), events_(events) {}

  CK_RV Refresh(ObjectChanges* changes) override;
  CK_RV AddObject(const ObjPtr& object) override;
  CK_RV ModifyObject(const ObjPtr& object) override;
  CK_RV RemoveObject(const ObjPtr& object) override;
  // Takes a stored object out of sight for good: it is deleted before the next write.
  void Drop(const ObjPtr& object);
  // Best effort: what stays is tried again at the next write. True when none is left.
  bool DeleteDropped();
  // How a change names the objects in transit: keys by their card key file, stored certificates by
  // their object file; keys first.
  std::vector<uint16_t> TransitIdsOf(const ObjList& objects);
  std::optional<uint16_t> TransitIdOf(const ObjPtr& object);

 private:
  IStore& store_;
  ObjList dropped_;
  const ReaderEvents& events_;
};

// What a change that was cut brought or left: an object in transit that no container records (a
// key), or whose key no container holds (a certificate).
bool IsStray(const ObjPtr& object, ObjMgrWithStore& objects, const ContMgrFsStore& containers);
// Deletes the strays that this process dropped, if it can; then they need no transit any more.
void TidyStrays(ObjMgrWithStore& objects, ContMgrFsStore& containers);

// Deletes a stored object. One that cannot be deleted yet but is a stray is out of sight from now
// on, and its transit stays on the card until it has gone; that is no failure.
CK_RV DeleteOrDrop(const ObjPtr& object, ObjMgrWithStore& objects, const ContMgrFsStore& containers,
                   TransitScope& transit);
// Deletes those of the objects that a change which did not commit had stored.
void Unstore(const ObjList& stored, ObjMgrWithStore& objects, const ContMgrFsStore& containers,
             TransitScope& transit);
// Stores the new objects with their keys in transit to container `id`, then runs `commit`, the
// change of the container files; when any step fails, none of the objects stays.
CK_RV StoreAndCommit(ObjMgrWithStore& objects, ContMgrFsStore& containers,
                     std::optional<ContainerId> id, const ObjList& added,
                     const std::function<CK_RV()>& commit);

// The same objects, with the key containers kept in step and the changes announced. An object whose
// container cannot be saved is taken back, while its key is still in transit.
class ObjMgrWithCont final : public IObjectManager {
 public:
  ObjMgrWithCont(ObjMgrWithStore& objects, ContMgrFsStore& containers, const ReaderEvents& events)
      : objects_(objects), containers_(containers), events_(events) {}

  CK_RV Refresh(ObjectChanges* changes) override;
  CK_RV AddObject(const ObjPtr& object) override;
  // The keys of a pair join their container together, at one write of the container files; when
  // that cannot be written, none of them stays.
  CK_RV AddObjects(const ObjList& objects) override;
  CK_RV ModifyObject(const ObjPtr& object) override;
  CK_RV RemoveObject(const ObjPtr& object) override;
  ObjPtr GetObject(CK_OBJECT_HANDLE handle) const override { return objects_.GetObject(handle); }
  ObjList ListObjects() const override { return objects_.ListObjects(); }

 private:
  CK_RV UpdateContainers(const ObjectChanges& changes);
  // The container that the first of the objects that a container takes would go to.
  std::optional<ContainerId> PlacementOf(const ObjList& objects) const;
  void Post(SlotEventType type, const ObjList& objects) const;

  ObjMgrWithStore& objects_;
  ContMgrFsStore& containers_;
  const ReaderEvents& events_;
  unsigned placedGeneration_ = 0;  // Of the containers, when all objects were last placed.
};

}  // namespace zorv::tokmod
