#pragma once

#include "tokmod/core/store/container_manager.h"
#include "tokmod/core/store/object_manager.h"
#include "tokmod/core/store/reader_events.h"

namespace zorv::tokmod {

// The containers as the front ends use them: attaching an object also stores it on the card, and
// detaching it, or deleting its container, also deletes it. An object stays stored when only its
// container cannot be saved.
class ContMgrWithObj final : public IContainerManager {
 public:
  ContMgrWithObj(IContainerManager& containers, IObjectManager& objects, const ReaderEvents& events)
      : containers_(containers), objects_(objects), events_(events) {}

  CK_RV AttachObject(const ObjPtr& object, std::optional<KeyLocation> location) override;
  // After a failure none of the objects, which must be new, stays stored.
  CK_RV AttachObjects(const ObjList& objects, KeyLocation location) override;
  CK_RV DetachObject(const ObjPtr& object, bool dropEmptyContainer) override;
  CK_RV DeleteContainer(ContainerId id) override;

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
  IContainerManager& containers_;
  IObjectManager& objects_;
  const ReaderEvents& events_;
};

}  // namespace zorv::tokmod
