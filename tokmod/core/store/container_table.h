#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "tokmod/core/store/container_manager.h"

namespace zorv::tokmod {

struct KeySlotRecord {
  // For the private and the public key, as loaded and as changed since; 0 for none. A key that is
  // out of sight (its record or object damaged) keeps its id here.
  std::array<uint32_t, 2> keyFileIds{};
  // As "cmapfile" had it when loaded: kept for a public key that is out of sight.
  uint16_t keyBits = 0;
  std::array<ObjPtr, 3> objects;

  // A key out of sight counts, so that a container never lets go of a key file it records.
  bool HoldsKey() const {
    return objects[kPrivateKeyIndex] || objects[kPublicKeyIndex] ||
           std::ranges::any_of(keyFileIds, [](uint32_t id) { return id != 0; });
  }
};

struct ContainerRecord {
  std::wstring name;
  bool isDefault = false;
  std::array<KeySlotRecord, 2> slots;
};

using ContainerMap = std::map<ContainerId, ContainerRecord>;

// The ids whose records in the container files are neither free (all zeros) nor a valid container:
// a damaged flag, or bytes that other software wrote. Nobody knows what they were meant to say, so
// their records stay as they are, their ids are not handed out, and the key files that they name
// join no other container.
struct UnexplainedRecords {
  std::set<ContainerId> ids;
  std::set<uint32_t> keyFileIds;
};

// Containers in memory only.
class ContMgrImpl : public IContainerManager {
 public:
  CK_RV Load() override { return CKR_OK; }
  std::vector<ContainerId> ListContainers() const override;
  std::optional<std::wstring> GetContainerName(ContainerId id) const override;
  std::optional<ContainerId> FindContainer(std::wstring_view name) const override;
  CK_RV CreateContainer(std::wstring_view name, ContainerId& id) override;
  CK_RV DeleteContainer(ContainerId id) override;
  CK_RV CreateContainerHolding(std::wstring_view name, KeySlot slot, const ObjList& objects,
                               ContainerId& id) override;
  CK_RV AttachObject(const ObjPtr& object, std::optional<KeyLocation> location = {}) override;
  CK_RV AttachObjects(const ObjList& objects, KeyLocation location) override;
  CK_RV DetachObject(const ObjPtr& object, bool dropEmptyContainer) override;
  CK_RV DetachObjects(const ObjList& objects, bool dropEmptyContainers) override;
  CK_RV ReplaceObjects(const ObjList& objects, KeyLocation location,
                       const ObjList& displaced) override;
  ObjPtr GetObject(KeyLocation location, KeyIndex index) const override;
  std::optional<KeyLocation> FindObject(const ObjPtr& object) const override;

  // Whether a container records the key's file as its own, at a place that is still free.
  bool RecordsKeyFile(const IObj& key) const;
  // Whether a container holds a key of the certificate.
  bool HoldsKeyOf(const IObj& certificate) const;
  // Where AttachObject without a location would put the object; nothing when it stays free.
  std::optional<KeyLocation> Placement(const IObj& object) const;
  ContainerId LowestFreeId() const;

 protected:
  ContainerMap containers_;
  UnexplainedRecords unexplained_;

 private:
  std::optional<KeyLocation> ChooseLocation(const IObj& object, KeyIndex index) const;
};

}  // namespace zorv::tokmod
