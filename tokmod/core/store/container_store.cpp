#include "tokmod/core/store/container_store.h"

#include "tokmod/core/store/card_keys.h"
#include "tokmod/core/store/container_files.h"
#include "tokmod/core/store/container_keys.h"

namespace zorv::tokmod {
namespace {

constexpr KeyIndex kKeyPlaces[] = {kPrivateKeyIndex, kPublicKeyIndex};

// Keys stay where the card still records them, and a certificate stays while its keys do.
void KeepObjects(const KeySlotRecord& before, KeySlotRecord& loaded) {
  loaded.objects = before.objects;
  for (KeyIndex index : kKeyPlaces) {
    const ObjPtr& key = before.objects[index];
    if (key && (loaded.keyFileIds[index] == 0 || loaded.keyFileIds[index] != KeyFidOf(*key))) {
      loaded.objects[index] = loaded.objects[kCertificateIndex] = nullptr;
    }
  }
}

void RecordKeyFileIds(KeySlotRecord& slot) {
  for (KeyIndex index : kKeyPlaces) {
    slot.keyFileIds[index] = slot.objects[index] ? KeyFidOf(*slot.objects[index]) : 0;
  }
}

}  // namespace

CK_RV ContMgrFsStore::Load() {
  if (versions_ && !files_.IsFileModified(kContainerMapFile, versions_->containerMap) &&
      !files_.IsFileModified(kKeyFileMapFile, versions_->keyFileMap)) {
    return CKR_OK;
  }
  Versions versions;
  SecureBytes containerMap, keyFileMap;
  CK_RV result = files_.ReadFile(kContainerMapFile, containerMap, &versions.containerMap);
  if (result == CKR_OK) result = files_.ReadFile(kKeyFileMapFile, keyFileMap, &versions.keyFileMap);
  if (IsMissingFile(result)) {
    // A file whose record the index hides takes the containers with it, not the objects: the keys
    // stay usable on their own, nothing counts as a stray, and no change of the containers is
    // saved.
    containers_.clear();
    cardTransit_.clear();
    versions_.reset();
    ++generation_;
    return CKR_OK;
  }
  RETURN_IF_FAILED(result);
  ContainerMap loaded;
  std::set<uint16_t> inTransit;
  RETURN_IF_FAILED(ParseContainerFiles(containerMap, keyFileMap, loaded, inTransit));
  for (auto& [id, container] : loaded) {
    const auto before = containers_.find(id);
    if (before == containers_.end()) continue;
    for (KeySlot slot : kKeySlots) KeepObjects(before->second.slots[slot], container.slots[slot]);
  }
  containers_ = std::move(loaded);
  cardTransit_ = std::move(inTransit);
  versions_ = versions;
  ++generation_;
  return CKR_OK;
}

bool ContMgrFsStore::LetsGoOfAny(const ContainerMap& before) const {
  for (const auto& [id, container] : before) {
    if (!containers_.contains(id)) return true;
    for (const KeySlotRecord& slot : container.slots) {
      for (const ObjPtr& object : slot.objects) {
        if (object && !FindObject(object)) return true;
      }
    }
  }
  return false;
}

CK_RV ContMgrFsStore::Save(const ContainerMap& before) {
  if (busy_) return CKR_OK;
  ++generation_;
  // After a failure the next Load reads what has reached the card.
  Versions versions = std::exchange(versions_, std::nullopt).value_or(Versions());
  for (auto& [id, container] : containers_)
    std::ranges::for_each(container.slots, RecordKeyFileIds);
  struct Written {
    FilePath path;
    FileVersion* version;
    Bytes content;
    SecureBytes old;
  };
  Written files[] = {{kKeyFileMapFile, &versions.keyFileMap, {}, {}},
                     {kContainerMapFile, &versions.containerMap, {}, {}}};
  const TransitMap inTransit = InTransit();
  RETURN_IF_FAILED(BuildContainerFiles(containers_, inTransit, files[1].content, files[0].content));
  for (Written& file : files) RETURN_IF_FAILED(files_.ReadFile(file.path, file.old));
  // The key file map keeps its length. The container map ends with its last container's record,
  // as hosts read it anyway, so that a container that came and went leaves it as it was.
  files[0].content.resize(std::max(files[0].content.size(), files[0].old.size()));
  // The container map is what other software reads. A container that comes is named there last,
  // once its key files are recorded; one that goes leaves it first, so that it is never shown
  // valid without its keys.
  if (LetsGoOfAny(before)) std::swap(files[0], files[1]);
  for (size_t i = 0; i < std::size(files); ++i) {
    Written& file = files[i];
    if (std::ranges::equal(file.content, file.old)) continue;
    FileVersion written = 0;
    if (const CK_RV failure = files_.RewriteFile(file.path, file.content, &written)) {
      // Byte for byte as they were, length included; what cannot be put back now the next Load
      // reads as it is.
      for (size_t undone = i + 1; undone-- > 0;) {
        static_cast<void>(files_.RewriteFile(files[undone].path, files[undone].old));
      }
      return failure;
    }
    if (written != 0) *file.version = written;
  }
  versions_ = versions;
  cardTransit_.clear();
  for (const auto& [id, ids] : inTransit) AddTransitIds(cardTransit_, ids);
  return CKR_OK;
}

TransitMap ContMgrFsStore::InTransit() const {
  TransitMap inTransit;
  std::vector<uint16_t> spilt;
  for (const auto& [id, ids] : transit_) {
    TransitIds& record = inTransit[id];
    for (size_t i = 0; i < ids.size(); ++i) {
      if (i < record.size()) {
        record[i] = ids[i];
      } else {
        spilt.push_back(ids[i]);
      }
    }
  }
  for (const uint16_t id : kept_) {
    if (!IsAnnounced(id)) spilt.push_back(id);
  }
  // What does not fit in its container's record takes room wherever a record has it.
  ContainerId record = 0;
  for (const uint16_t id : spilt) {
    for (;; ++record) {
      TransitIds& ids = inTransit[record];
      if (const auto free = std::ranges::find(ids, uint16_t{0}); free != ids.end()) {
        *free = id;
        break;
      }
    }
  }
  std::erase_if(inTransit, [](const auto& entry) { return entry.second == TransitIds{}; });
  return inTransit;
}

CK_RV ContMgrFsStore::Change(const std::function<CK_RV()>& change) {
  ContainerMap before = containers_;
  RETURN_IF_FAILED(change());
  const CK_RV result = Save(before);
  if (result != CKR_OK) containers_ = std::move(before);
  return result;
}

CK_RV ContMgrFsStore::Restore(ContainerMap containers) {
  return Change([&] {
    containers_ = std::move(containers);
    return CKR_OK;
  });
}

CK_RV ContMgrFsStore::CreateContainer(std::wstring_view name, ContainerId& id) {
  return Change([&] { return ContMgrImpl::CreateContainer(name, id); });
}

CK_RV ContMgrFsStore::CreateContainerHolding(std::wstring_view name, KeySlot slot,
                                             const ObjList& objects, ContainerId& id) {
  return Change([&] { return ContMgrImpl::CreateContainerHolding(name, slot, objects, id); });
}

CK_RV ContMgrFsStore::DeleteContainer(ContainerId id) {
  return Change([&] { return ContMgrImpl::DeleteContainer(id); });
}

CK_RV ContMgrFsStore::AttachObject(const ObjPtr& object, std::optional<KeyLocation> location) {
  if (object && !location && !GetContainerKeyIndex(*object)) return CKR_OK;
  return Change([&] { return ContMgrImpl::AttachObject(object, location); });
}

CK_RV ContMgrFsStore::AttachObjects(const ObjList& objects, KeyLocation location) {
  return Change([&] { return ContMgrImpl::AttachObjects(objects, location); });
}

CK_RV ContMgrFsStore::AttachEach(const ObjList& objects) {
  return Change([&] {
    for (const ObjPtr& object : objects) RETURN_IF_FAILED(ContMgrImpl::AttachObject(object));
    return CKR_OK;
  });
}

CK_RV ContMgrFsStore::DetachObject(const ObjPtr& object, bool dropEmptyContainer) {
  if (!FindObject(object)) return CKR_OK;
  return Change([&] { return ContMgrImpl::DetachObject(object, dropEmptyContainer); });
}

CK_RV ContMgrFsStore::DetachObjects(const ObjList& objects, bool dropEmptyContainers) {
  if (std::ranges::none_of(objects, [&](const ObjPtr& o) { return FindObject(o).has_value(); }))
    return CKR_OK;
  return Change([&] { return ContMgrImpl::DetachObjects(objects, dropEmptyContainers); });
}

CK_RV ContMgrFsStore::Announce(ContainerId id, const std::vector<uint16_t>& ids) {
  std::vector<uint16_t> announced =
      transit_.contains(id) ? transit_.at(id) : std::vector<uint16_t>{};
  const size_t before = announced.size();
  for (const uint16_t added : ids) {
    if (added != 0 && std::ranges::count(announced, added) == 0) announced.push_back(added);
  }
  if (announced.size() != before) {
    const auto earlier = transit_;
    transit_[id] = std::move(announced);
    if (const CK_RV failure = Save(containers_)) {
      transit_ = earlier;
      return failure;
    }
  }
  ++announcements_;
  return CKR_OK;
}

CK_RV ContMgrFsStore::Settle(bool keep) {
  keepTransit_ |= keep;
  if (announcements_ == 0 || --announcements_ != 0) return CKR_OK;
  if (std::exchange(keepTransit_, false)) {
    for (const auto& [id, ids] : transit_) AddTransitIds(kept_, ids);
  }
  if (transit_.empty()) return CKR_OK;
  transit_.clear();
  return Save(containers_);
}

bool ContMgrFsStore::IsInTransit(uint16_t id) const {
  return cardTransit_.contains(id) || kept_.contains(id) || IsAnnounced(id);
}

bool ContMgrFsStore::IsAnnounced(uint16_t id) const {
  return std::ranges::any_of(
      transit_, [&](const auto& entry) { return std::ranges::count(entry.second, id) != 0; });
}

}  // namespace zorv::tokmod
