#pragma once

#include <array>
#include <map>
#include <set>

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

// The key files of a change that brings keys into a container or takes them away, named in the
// container's record of the key file map before the change and cleared after it. A key whose file
// is in transit and that no container records is what a cut change left: it is not shown, and it
// is deleted. 0 for none.
using TransitIds = std::array<uint16_t, 4>;
using TransitMap = std::map<ContainerId, TransitIds>;
// Adds those of `ids` that are not 0 to `to`.
template <typename Ids>
void AddTransitIds(std::set<uint16_t>& to, const Ids& ids) {
  for (const uint16_t id : ids) {
    if (id != 0) to.insert(id);
  }
}
// A certificate is in transit by the number of its object file, counted from here, below every key
// file id.
inline constexpr uint16_t kCertificateTransitBase = 0x4000;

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
  // Whether any container records that key file, held or not.
  bool RecordsKeyFileAnywhere(uint16_t keyFile) const;
  // Whether a container holds a key of the certificate.
  bool HoldsKeyOf(const IObj& certificate) const;
  // Where AttachObject without a location would put the object; nothing when it stays free.
  std::optional<KeyLocation> Placement(const IObj& object) const;
  ContainerId LowestFreeId() const;
  // Whether the public key, which no container holds, is one that its private key's container
  // let go of.
  bool LetGoOf(const IObj& publicKey) const;

 protected:
  ContainerMap containers_;

 private:
  std::optional<KeyLocation> ChooseLocation(const IObj& object, KeyIndex index) const;
};

}  // namespace zorv::tokmod
