#pragma once

#include "tokmod/core/store/container_store.h"
#include "tokmod/core/store/object_manager.h"
#include "tokmod/core/store/reader_events.h"

namespace zorv::tokmod {

// The containers as the front ends use them: attaching an object also stores it on the card, and
// detaching it, or deleting its container, also deletes it.
//
// A change commits at the write of the container files. An object is stored before a container
// names it, and a container lets go of an object before it is deleted; an object that cannot be
// deleted is put back where it was. A cut leaves the containers as they were or as they were to
// become, and at worst an object that no container names, which the next refresh places by its key
// file or its public key.
class ContMgrWithObj final : public IContainerManager {
 public:
  ContMgrWithObj(ContMgrFsStore& containers, IObjectManager& objects, const ReaderEvents& events)
      : containers_(containers), objects_(objects), events_(events) {}

  // After a failure the object, or none of the objects, which must be new, stays stored.
  CK_RV AttachObject(const ObjPtr& object, std::optional<KeyLocation> location) override;
  CK_RV AttachObjects(const ObjList& objects, KeyLocation location) override;
  CK_RV DetachObject(const ObjPtr& object, bool dropEmptyContainer) override;
  // Private keys are deleted first. After a failure the container holds what is left of it.
  CK_RV DeleteContainer(ContainerId id) override;
  // New objects go in at one write; then the displaced private key goes, or the one displaced
  // object when no key does. When it cannot, the key slot holds the old objects again and the new
  // ones are deleted.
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
  ObjPtr GetObject(KeyLocation location, KeyIndex index) const override {
    return containers_.GetObject(location, index);
  }
  std::optional<KeyLocation> FindObject(const ObjPtr& object) const override {
    return containers_.FindObject(object);
  }

 private:
  // Deletes what a change of the containers let go of; when one cannot be deleted, the
  // containers go back to `before`, without those already gone.
  CK_RV DeleteLetGo(const ObjList& objects, ContainerMap before);

  ContMgrFsStore& containers_;
  IObjectManager& objects_;
  const ReaderEvents& events_;
};

}  // namespace zorv::tokmod
