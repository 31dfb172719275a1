#pragma once

#include "tokmod/core/store/container_store.h"
#include "tokmod/core/store/reader_events.h"
#include "tokmod/core/store/token_object_managers.h"

namespace zorv::tokmod {

// The containers as the front ends use them: attaching an object also stores it on the card, and
// detaching it, or deleting its container, also deletes it. Each operation is one change of
// ChangeObjects.
class ContMgrWithObj final : public IContainerManager {
 public:
  ContMgrWithObj(ContMgrFsStore& containers, ObjMgrWithStore& objects, const ReaderEvents& events)
      : containers_(containers), objects_(objects), events_(events) {}

  // The object, or the objects, must be new.
  CK_RV AttachObject(const ObjPtr& object, std::optional<KeyLocation> location) override;
  CK_RV AttachObjects(const ObjList& objects, KeyLocation location) override;
  CK_RV DetachObject(const ObjPtr& object, bool dropEmptyContainer) override;
  CK_RV DetachObjects(const ObjList& objects, bool dropEmptyContainers) override;
  CK_RV DeleteContainer(ContainerId id) override;
  // The new objects take the places of `displaced` at one write; then those are deleted.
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
  CK_RV CreateContainerHolding(std::wstring_view name, KeySlot slot, const ObjList& objects,
                               ContainerId& id) override;
  ObjPtr GetObject(KeyLocation location, KeyIndex index) const override {
    return containers_.GetObject(location, index);
  }
  std::optional<KeyLocation> FindObject(const ObjPtr& object) const override {
    return containers_.FindObject(object);
  }

 private:
  void Announce(SlotEventType type, size_t count) const;

  ContMgrFsStore& containers_;
  ObjMgrWithStore& objects_;
  const ReaderEvents& events_;
};

}  // namespace zorv::tokmod
