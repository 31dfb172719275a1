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
  // Takes the object out of the handle map only: the card is left alone.
  void Forget(const ObjPtr& object);

  IStore& store() const { return store_; }

 private:
  IStore& store_;
  const ReaderEvents& events_;
};

// One change of the token's objects and containers, as docs/architecture.md describes it: the
// objects of `added` are stored, `commit` changes the container files, and then `removed` are
// deleted. A cut or a failure anywhere leaves the card as it was before the commit, or as it is
// after the whole change; an object that did not stay is forgotten.
[[nodiscard]] CK_RV ChangeObjects(ObjMgrWithStore& objects, const ContMgrFsStore& containers,
                                  const ObjList& added, const ObjList& removed,
                                  const std::function<CK_RV()>& commit);

// The same objects, with the key containers kept in step and the changes announced.
class ObjMgrWithCont final : public IObjectManager {
 public:
  ObjMgrWithCont(ObjMgrWithStore& objects, ContMgrFsStore& containers, const ReaderEvents& events)
      : objects_(objects), containers_(containers), events_(events) {}

  CK_RV Refresh(ObjectChanges* changes) override;
  CK_RV AddObject(const ObjPtr& object) override;
  // The keys of a pair join their container together, at one write of the container files.
  CK_RV AddObjects(const ObjList& objects) override;
  CK_RV ModifyObject(const ObjPtr& object) override;
  CK_RV RemoveObject(const ObjPtr& object) override;
  ObjPtr GetObject(CK_OBJECT_HANDLE handle) const override { return objects_.GetObject(handle); }
  ObjList ListObjects() const override { return objects_.ListObjects(); }

 private:
  CK_RV UpdateContainers(const ObjectChanges& changes);
  void Post(SlotEventType type, const ObjList& objects) const;

  ObjMgrWithStore& objects_;
  ContMgrFsStore& containers_;
  const ReaderEvents& events_;
  unsigned placedGeneration_ = 0;  // Of the containers, when all objects were last placed.
};

}  // namespace zorv::tokmod
