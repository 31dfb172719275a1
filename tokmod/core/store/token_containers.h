#pragma once

#include "tokmod/core/store/container_store.h"
#include "tokmod/core/store/reader_events.h"
#include "tokmod/core/store/token_object_managers.h"

namespace zorv::tokmod {

// The containers as the front ends use them: attaching an object also stores it on the card, and
// detaching it, or deleting its container, also deletes it.
//
// A change commits at the write of the container files. An object is stored before a container
// names it, and a container lets go of an object before it is deleted; the keys of the change are
// in transit meanwhile, so that a key that a cut leaves outside its container is a stray, which no
// process shows and the next write deletes. A key that cannot be deleted after the change has
// committed stays a stray; any other object that cannot be deleted is put back where it was.
class ContMgrWithObj final : public IContainerManager {
 public:
  ContMgrWithObj(ContMgrFsStore& containers, ObjMgrWithStore& objects, const ReaderEvents& events)
      : containers_(containers), objects_(objects), events_(events) {}

  // After a failure the object, or none of the objects, which must be new, stays stored.
  CK_RV AttachObject(const ObjPtr& object, std::optional<KeyLocation> location) override;
  CK_RV AttachObjects(const ObjList& objects, KeyLocation location) override;
  CK_RV DetachObject(const ObjPtr& object, bool dropEmptyContainer) override;
  CK_RV DetachObjects(const ObjList& objects, bool dropEmptyContainers) override;
  // Private keys are deleted first. After a failure the container holds what is left of it.
  CK_RV DeleteContainer(ContainerId id) override;
  // New objects go in at one write; then the displaced private key goes, or the one displaced
  // object when no key does. When it cannot, and is not a stray, the key slot holds the old objects
  // again and the new ones are deleted.
  CK_RV ReplaceObjects(const ObjList& objects, KeyLocation location,
                       const ObjList& displaced) override;

  CK_RV Load() override { return containers_.Load(); }
  std::vector<ContainerId> ListContainers() const override { return containers_.ListContainers(); }
  std::optional<std::wstring> GetContainerName(ContainerId id) const override {
    return containers_.GetContainerName(id);
  }
  std::optional<ContainerId> FindContainer(std::wstring_view name) const override {
    return containers_.FindContainer(name);
  }
  CK_RV CreateContainer(std::wstring_view name, ContainerId& id) override {
    return containers_.CreateContainer(name, id);
  }
  // The objects are stored first; after a failure none of them stays.
  CK_RV CreateContainerHolding(std::wstring_view name, KeySlot slot, const ObjList& objects,
                               ContainerId& id) override;
  ObjPtr GetObject(KeyLocation location, KeyIndex index) const override {
    return containers_.GetObject(location, index);
  }
  std::optional<KeyLocation> FindObject(const ObjPtr& object) const override {
    return containers_.FindObject(object);
  }

 private:
  // Deletes what a change of the containers let go of; when one cannot be deleted, it stays a
  // stray, or, when it is not a key in transit, the containers go back to `before`, without those
  // already gone.
  CK_RV DeleteLetGo(const ObjList& objects, ContainerMap before, TransitScope& transit);
  // The container of the first object that one holds.
  std::optional<ContainerId> ContainerOf(const ObjList& objects) const;

  ContMgrFsStore& containers_;
  ObjMgrWithStore& objects_;
  const ReaderEvents& events_;
};

}  // namespace zorv::tokmod
