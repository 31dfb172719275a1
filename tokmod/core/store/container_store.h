#pragma once

#include <functional>
#include <utility>

#include "tokmod/core/fs/file_system.h"
#include "tokmod/core/store/container_table.h"
#include "tokmod/core/store/journal.h"

namespace zorv::tokmod {

// Containers that are loaded from the card's two container files and saved after every change, in
// one journaled change whose commit is the write of "internal/containermap" (see
// docs/architecture.md). Neither file ever shrinks. Container files that cannot be read or make no
// sense hide the containers, not the objects, and are never written over.
class ContMgrFsStore final : public ContMgrImpl {
 public:
  ContMgrFsStore(IFileSystem& files, ChangeJournal* journal) : files_(files), journal_(journal) {}

  CK_RV Load() override;
  CK_RV CreateContainer(std::wstring_view name, ContainerId& id) override;
  CK_RV DeleteContainer(ContainerId id) override;
  CK_RV CreateContainerHolding(std::wstring_view name, KeySlot slot, const ObjList& objects,
                               ContainerId& id) override;
  CK_RV AttachObject(const ObjPtr& object, std::optional<KeyLocation> location = {}) override;
  CK_RV AttachObjects(const ObjList& objects, KeyLocation location) override;
  // Each object joins its key as AttachObject without a location does, at one save for all.
  [[nodiscard]] CK_RV AttachEach(const ObjList& objects);
  CK_RV DetachObject(const ObjPtr& object, bool dropEmptyContainer) override;
  CK_RV DetachObjects(const ObjList& objects, bool dropEmptyContainers) override;
  CK_RV ReplaceObjects(const ObjList& objects, KeyLocation location,
                       const ObjList& displaced) override;

  // Goes up whenever the containers may have changed.
  unsigned generation() const { return generation_; }

 private:
  friend class ContStoreBusyGuard;

  struct Versions {
    FileVersion containerMap = 0;
    FileVersion keyFileMap = 0;
  };

  CK_RV Change(const std::function<CK_RV()>& change);
  CK_RV Save();
  CK_RV Write(FilePath path, ByteView content, ByteView old, FileVersion& version);

  IFileSystem& files_;
  ChangeJournal* journal_;
  std::optional<Versions> versions_;  // Of the files as `containers_` reflects them.
  bool hidden_ = false;               // The files cannot be read, or make no sense.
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
