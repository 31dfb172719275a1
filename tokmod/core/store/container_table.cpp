/*
 * Keeps the container table in memory and decides where each object belongs. Attaching first
 * detaches the object, then takes the given location or searches for one: by recorded key file, by
 * matching public key, and last at a free id. Calls between these methods name ContMgrImpl
 * explicitly, because the virtual ones would reach the overrides in ContMgrFsStore, which save to
 * the card at each step.
 */
#include "tokmod/core/store/container_table.h"

#include "tokmod/core/store/container_keys.h"

namespace zorv::tokmod {
namespace {

constexpr KeyIndex kKeyPlaces[] = {kPrivateKeyIndex, kPublicKeyIndex};

// The first match wins: containers in the table's order, and the signature slot before the
// exchange slot.
template <typename Predicate>
std::optional<KeyLocation> FindKeySlot(const ContainerMap& containers, Predicate matches) {
  for (const auto& [id, container] : containers) {
    for (KeySlot slot : kKeySlots) {
      if (matches(container.slots[slot])) return KeyLocation{id, slot};
    }
  }
  return std::nullopt;
}

// Finds the empty place that waits for this key after a load. A file id of 0 means no key file and
// must not match, since unused places record 0 too.
std::optional<KeyLocation> FindByKeyFile(const ContainerMap& containers, const IObj& key,
                                         KeyIndex index) {
  const CK_ULONG fileId = KeyFidOf(key);
  if (index == kCertificateIndex || fileId == 0) return std::nullopt;
  return FindKeySlot(containers, [&](const KeySlotRecord& slot) {
    return !slot.objects[index] && slot.keyFileIds[index] == fileId;
  });
}

std::optional<KeyLocation> FindByPublicKey(const ContainerMap& containers, const IObj& object,
                                           KeyIndex index) {
  // Empty bytes mean the object does not tell its key; two such objects must not count as
  // partners.
  const Bytes publicKey = GetPublicKeyBytes(object);
  if (publicKey.empty()) return std::nullopt;
  const auto hasIt = [&](const ObjPtr& held) {
    return held && GetPublicKeyBytes(*held) == publicKey;
  };
  // A place that records another key file is that key's, even while the key is out of sight.
  const auto isFree = [&](const KeySlotRecord& slot) {
    // A place that records file 5 takes the key of file 5 but not that of file 7. Certificates
    // have no file id, so for them an empty place is enough.
    return !slot.objects[index] && (index == kCertificateIndex || slot.keyFileIds[index] == 0 ||
                                    slot.keyFileIds[index] == KeyFidOf(object));
  };
  return FindKeySlot(containers, [&](const KeySlotRecord& slot) {
    return isFree(slot) && std::ranges::any_of(slot.objects, hasIt);
  });
}

}  // namespace

std::vector<ContainerId> ContMgrImpl::ListContainers() const {
  std::vector<ContainerId> ids;
  for (const auto& [id, container] : containers_) ids.push_back(id);
  return ids;
}

std::optional<std::wstring> ContMgrImpl::GetContainerName(ContainerId id) const {
  const auto found = containers_.find(id);
  return found == containers_.end() ? std::nullopt : std::optional(found->second.name);
}

std::optional<ContainerId> ContMgrImpl::FindContainer(std::wstring_view name) const {
  // Two names of 45 characters that agree in the first 39 are the same container, because the card
  // could not tell them apart.
  const std::wstring_view kept = name.substr(0, kMaxContainerNameLength);
  for (const auto& [id, container] : containers_) {
    if (container.name.compare(0, kMaxContainerNameLength, kept) == 0) return id;
  }
  return std::nullopt;
}

ContainerId ContMgrImpl::LowestFreeId() const {
  // With containers 0, 1 and 3 and an unexplained record 2, the answer is 4.
  ContainerId id = 0;
  while (containers_.contains(id) || unexplained_.ids.contains(id)) ++id;
  return id;
}

CK_RV ContMgrImpl::CreateContainer(std::wstring_view name, ContainerId& id) {
  const auto existing = FindContainer(name);
  // The id is set in both cases; on kAlreadyExists it is that of the existing container.
  id = existing.value_or(LowestFreeId());
  if (existing) return kAlreadyExists;
  containers_[id].name = name;
  return CKR_OK;
}

CK_RV ContMgrImpl::CreateContainerHolding(std::wstring_view name, KeySlot slot,
                                          const ObjList& objects, ContainerId& id) {
  RETURN_IF_FAILED(ContMgrImpl::CreateContainer(name, id));
  return ContMgrImpl::AttachObjects(objects, {id, slot});
}

CK_RV ContMgrImpl::DeleteContainer(ContainerId id) {
  containers_.erase(id);
  return CKR_OK;
}

// The order matters: the card's own record outranks a matching public key, and a new container is
// the last resort. The id returned for one is not in the table yet; AttachObject creates it.
std::optional<KeyLocation> ContMgrImpl::ChooseLocation(const IObj& object, KeyIndex index) const {
  // Its own container's record may be the one that is damaged.
  if (index != kCertificateIndex && unexplained_.keyFileIds.contains(KeyFidOf(object)))
    return std::nullopt;
  if (const auto recorded = FindByKeyFile(containers_, object, index)) return recorded;
  if (const auto partner = FindByPublicKey(containers_, object, index)) return partner;
  // A key without a size would keep the container map from being saved ever after.
  if (index == kCertificateIndex || !GetKeySizeBits(object)) return std::nullopt;
  return KeyLocation{LowestFreeId(), GetContainerKeySpec(object)};
}

CK_RV ContMgrImpl::AttachObject(const ObjPtr& object, std::optional<KeyLocation> location) {
  // The slot indexes an array of two, so a larger value must stop here.
  if (!object || (location && location->slot > kExchangeSlot)) return CKR_ARGUMENTS_BAD;
  const auto index = GetContainerKeyIndex(*object);
  if (!index) return location ? CKR_GENERAL_ERROR : CKR_OK;
  // Keeps an object in one place at most. It also clears the file id recorded at the old place,
  // before the search for a new one.
  RETURN_IF_FAILED(ContMgrImpl::DetachObject(object, false));
  if (!location) location = ChooseLocation(*object, *index);
  if (!location) return CKR_OK;
  // Must come before the lookup below, which would itself create the container, without a name.
  if (!containers_.contains(location->id)) containers_[location->id].name = NewContainerName();
  KeySlotRecord& slot = containers_[location->id].slots[location->slot];
  // What held the place simply drops out of the table; the object itself is not deleted.
  slot.objects[*index] = object;
  // This id is what lets a later load match the key to its place again.
  if (*index != kCertificateIndex) slot.keyFileIds[*index] = KeyFidOf(*object);
  return CKR_OK;
}

CK_RV ContMgrImpl::AttachObjects(const ObjList& objects, KeyLocation location) {
  const auto fits = [](const ObjPtr& object) { return object && GetContainerKeyIndex(*object); };
  // Checked before the first change, so that a null or unfitting object leaves the table as it
  // was.
  if (!std::ranges::all_of(objects, fits)) return CKR_GENERAL_ERROR;
  for (const ObjPtr& object : objects) {
    RETURN_IF_FAILED(ContMgrImpl::AttachObject(object, location));
  }
  return CKR_OK;
}

CK_RV ContMgrImpl::DetachObject(const ObjPtr& object, bool dropEmptyContainer) {
  const auto location = FindObject(object);
  if (!location) return CKR_OK;
  auto& slots = containers_[location->id].slots;
  KeySlotRecord& slot = slots[location->slot];
  for (KeyIndex index : kKeyPlaces) {
    // Must run while the place still holds the object; once that is null, nothing tells which id
    // to clear.
    if (slot.objects[index] == object) slot.keyFileIds[index] = 0;
  }
  std::ranges::replace(slot.objects, object, ObjPtr());
  if (dropEmptyContainer && std::ranges::none_of(slots, &KeySlotRecord::HoldsKey)) {
    containers_.erase(location->id);
  }
  return CKR_OK;
}

CK_RV ContMgrImpl::DetachObjects(const ObjList& objects, bool dropEmptyContainers) {
  for (const ObjPtr& object : objects) {
    RETURN_IF_FAILED(ContMgrImpl::DetachObject(object, dropEmptyContainers));
  }
  return CKR_OK;
}

CK_RV ContMgrImpl::ReplaceObjects(const ObjList& objects, KeyLocation location,
                                  const ObjList& displaced) {
  RETURN_IF_FAILED(ContMgrImpl::AttachObjects(objects, location));
  // Objects whose places were overwritten are already out, and detaching them does nothing. This
  // removes the rest, such as an old certificate when only keys were replaced. An object in both
  // lists would end up detached.
  for (const ObjPtr& old : displaced) RETURN_IF_FAILED(ContMgrImpl::DetachObject(old, false));
  return CKR_OK;
}

// True only while the recorded place is empty; once the key is attached there, this is false.
bool ContMgrImpl::RecordsKeyFile(const IObj& key) const {
  const auto index = GetContainerKeyIndex(key);
  return index && FindByKeyFile(containers_, key, *index);
}

bool ContMgrImpl::HoldsKeyOf(const IObj& certificate) const {
  const Bytes publicKey = GetPublicKeyBytes(certificate);
  return !publicKey.empty() && FindKeySlot(containers_, [&](const KeySlotRecord& slot) {
    // Looks at the key places alone, so another certificate for the same key does not count.
    return std::ranges::any_of(kKeyPlaces, [&](KeyIndex index) {
      return slot.objects[index] && GetPublicKeyBytes(*slot.objects[index]) == publicKey;
    });
  });
}

// Where AttachObject would put an object that is in no container yet, without changing the table.
std::optional<KeyLocation> ContMgrImpl::Placement(const IObj& object) const {
  const auto index = GetContainerKeyIndex(object);
  return index ? ChooseLocation(object, *index) : std::nullopt;
}

ObjPtr ContMgrImpl::GetObject(KeyLocation location, KeyIndex index) const {
  const auto found = containers_.find(location.id);
  if (found == containers_.end() || location.slot > kExchangeSlot || index > kCertificateIndex) {
    return nullptr;
  }
  return found->second.slots[location.slot].objects[index];
}

std::optional<KeyLocation> ContMgrImpl::FindObject(const ObjPtr& object) const {
  // Empty places are null, so a null object would match the first of them.
  if (!object) return std::nullopt;
  return FindKeySlot(containers_, [&](const KeySlotRecord& slot) {
    return std::ranges::count(slot.objects, object) != 0;
  });
}

}  // namespace zorv::tokmod
