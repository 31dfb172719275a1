#pragma once

#include <functional>
#include <set>
#include <utility>

#include "tokmod/core/fs/file_system.h"
#include "tokmod/core/store/container_table.h"

namespace zorv::tokmod {

// Containers that are loaded from the card's two container files and saved after every change. A
// change that cannot be saved does not take effect, and leaves both files byte for byte as they
// were while the card stays; a card pulled between the two writes leaves the old containers or the
// new ones, as the container map names them. A change that lets go of a container or an object
// writes the container map first, so that the key file map never names less than it does.
//
// A change that brings key objects or takes them away is announced first: their key files are
// named in transit, and a key in transit that no container records is a stray (see TransitIds).
// Then an object written before its container records it, or one left after its container let go
// of it, is never shown, whatever the moment a cut comes.
class ContMgrFsStore final : public ContMgrImpl {
 public:
  explicit ContMgrFsStore(IFileSystem& files) : files_(files) {}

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

  // Names `ids` in transit in container `id`'s record (and where others have room), until the
  // outermost announcement settles. Nothing is written when nothing is new in transit.
  [[nodiscard]] CK_RV Announce(ContainerId id, const std::vector<uint16_t>& ids);
  // Ends an announcement; the last one clears what is in transit. With `keep` its key files stay in
  // transit, for strays that it left, until ForgetKept. What a failure to write leaves on the card
  // the next process finds.
  CK_RV Settle(bool keep = false);
  // Once the strays are gone, their key files need no longer be in transit; the next write clears.
  void ForgetKept() { kept_.clear(); }
  bool IsInTransit(uint16_t id) const;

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
  // What is in transit, with the kept key files wherever a record has room.
  TransitMap InTransit() const;
  // Whether an announcement of this process names the id.
  bool IsAnnounced(uint16_t id) const;
  // Whether a container or an object that `before` holds is gone.
  bool LetsGoOfAny(const ContainerMap& before) const;

  IFileSystem& files_;
  std::optional<Versions> versions_;  // Of the files as `containers_` reflects them.
  std::map<ContainerId, std::vector<uint16_t>> transit_;  // This process's announcements.
  unsigned announcements_ = 0;                            // Those not yet settled.
  bool keepTransit_ = false;                              // Set by one that left strays.
  std::set<uint16_t> kept_;         // For strays that are still to be deleted.
  std::set<uint16_t> cardTransit_;  // In transit as the card has it.
  unsigned generation_ = 0;
  bool busy_ = false;
};

// An announcement for as long as the scope lasts: see ContMgrFsStore::Announce. A change that
// cannot settle what it announced (a key that it took away is still there) keeps it.
class TransitScope {
 public:
  TransitScope(ContMgrFsStore& store, std::optional<ContainerId> id,
               const std::vector<uint16_t>& ids)
      : store_(store), result_(id ? store.Announce(*id, ids) : CKR_OK), announced_(id) {}
  TransitScope(const TransitScope&) = delete;
  ~TransitScope() {
    if (announced_ && result_ == CKR_OK) (void)store_.Settle(keep_);  // What stays is found later.
  }

  [[nodiscard]] CK_RV Result() const { return result_; }
  // For a change that committed but left strays behind, which the transit names until they go.
  void Keep() { keep_ = true; }

 private:
  ContMgrFsStore& store_;
  CK_RV result_;
  bool announced_;
  bool keep_ = false;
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
