#pragma once

#include <array>
#include <map>

#include "tokmod/core/store/container_manager.h"

namespace zorv::tokmod {

struct KeySlotRecord {
  // As the card records them for the private and the public key; 0 for none.
  std::array<uint32_t, 2> keyFileIds{};
  std::array<ObjPtr, 3> objects;
  // The container map names no public key here, as loaded: a public key that matches the slot's
  // private key is one that the slot let go of.
  bool namesNoPublicKey = false;

  bool IsEmpty() const { return objects == decltype(objects){}; }
};

struct ContainerRecord {
  std::wstring name;
  bool isDefault = false;
  std::array<KeySlotRecord, 2> slots;
};

using ContainerMap = std::map<ContainerId, ContainerRecord>;

// Containers in memory only.
class ContMgrImpl : public IContainerManager {
 public:
  CK_RV Load() override { return CKR_OK; }
  std::vector<ContainerId> ListContainers() const override;
  std::optional<std::wstring> GetContainerName(ContainerId id) const override;
  std::optional<ContainerId> FindContainer(std::wstring_view name) const override;
  CK_RV CreateContainer(std::wstring_view name, ContainerId& id) override;
  CK_RV DeleteContainer(ContainerId id) override;
  CK_RV AttachObject(const ObjPtr& object, std::optional<KeyLocation> location = {}) override;
  CK_RV AttachObjects(const ObjList& objects, KeyLocation location) override;
  CK_RV DetachObject(const ObjPtr& object, bool dropEmptyContainer) override;
  CK_RV ReplaceObjects(const ObjList& objects, KeyLocation location,
                       const ObjList& displaced) override;
  ObjPtr GetObject(KeyLocation location, KeyIndex index) const override;
  std::optional<KeyLocation> FindObject(const ObjPtr& object) const override;

  // Whether a container records the key's file as its own.
  bool RecordsKeyFile(const IObj& key) const;
  // Whether the public key, which no container holds, is one that its private key's container
  // let go of.
  bool LetGoOf(const IObj& publicKey) const;

 protected:
  ContainerMap containers_;

 private:
  ContainerId LowestFreeId() const;
  std::optional<KeyLocation> ChooseLocation(const IObj& object, KeyIndex index) const;
};

}  // namespace zorv::tokmod
