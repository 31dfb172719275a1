#include "tokmod/core/store/container_store.h"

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
  RETURN_IF_FAILED(files_.ReadFile(kContainerMapFile, containerMap, &versions.containerMap));
  RETURN_IF_FAILED(files_.ReadFile(kKeyFileMapFile, keyFileMap, &versions.keyFileMap));
  ContainerMap loaded;
  RETURN_IF_FAILED(ParseContainerFiles(containerMap, keyFileMap, loaded));
  for (auto& [id, container] : loaded) {
    const auto before = containers_.find(id);
    if (before == containers_.end()) continue;
    for (KeySlot slot : kKeySlots) KeepObjects(before->second.slots[slot], container.slots[slot]);
  }
  containers_ = std::move(loaded);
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
  RETURN_IF_FAILED(BuildContainerFiles(containers_, files[1].content, files[0].content));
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
  return CKR_OK;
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

}  // namespace zorv::tokmod
