#pragma once

#include <functional>
#include <utility>

#include "tokmod/core/fs/file_system.h"
#include "tokmod/core/store/container_table.h"

namespace zorv::tokmod {

// Containers that are loaded from the card's two container files and saved after every change. A
// change that cannot be saved does not take effect, and leaves both files byte for byte as they
// were while the card stays; a card pulled between the two writes leaves the old containers or the
// new ones, as the container map names them. A change that lets go of a container or an object
// writes the container map first, so that the key file map never names less than it does.
class ContMgrFsStore final : public ContMgrImpl {
 public:
  explicit ContMgrFsStore(IFileSystem& files) : files_(files) {}

  CK_RV Load() override;
  CK_RV CreateContainer(std::wstring_view name, ContainerId& id) override;
  CK_RV DeleteContainer(ContainerId id) override;
  CK_RV AttachObject(const ObjPtr& object, std::optional<KeyLocation> location = {}) override;
  CK_RV AttachObjects(const ObjList& objects, KeyLocation location) override;
  // Each object joins its key as AttachObject without a location does, at one save for all.
  [[nodiscard]] CK_RV AttachEach(const ObjList& objects);
  CK_RV DetachObject(const ObjPtr& object, bool dropEmptyContainer) override;

  // What the containers hold now, and a change back to it.
  const ContainerMap& Snapshot() const { return containers_; }
  [[nodiscard]] CK_RV Restore(ContainerMap containers);

  // Goes up whenever the containers may have changed.
  unsigned generation() const { return generation_; }

 private:
  friend class ContStoreBusyGuard;

  struct Versions {
    FileVersion containerMap = 0;
    FileVersion keyFileMap = 0;
  };

  CK_RV Change(const std::function<CK_RV()>& change);
  // `before` is what the card holds.
  CK_RV Save(const ContainerMap& before);
  // Whether a container or an object that `before` holds is gone.
  bool LetsGoOfAny(const ContainerMap& before) const;

  IFileSystem& files_;
  std::optional<Versions> versions_;  // Of the files as `containers_` reflects them.
  unsigned generation_ = 0;
  bool busy_ = false;
};

// While one exists, changes stay in memory.
class ContStoreBusyGuard {
 public:
  explicit ContStoreBusyGuard(ContMgrFsStore& store)
      : store_(store), wasBusy_(std::exchange(store.busy_, true)) {}
  ContStoreBusyGuard(const ContStoreBusyGuard&) = delete;
  ~ContStoreBusyGuard() { store_.busy_ = wasBusy_; }

 private:
  ContMgrFsStore& store_;
  bool wasBusy_;
};

}  // namespace zorv::tokmod
