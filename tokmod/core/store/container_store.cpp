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

CK_RV ContMgrFsStore::Save() {
  if (busy_) return CKR_OK;
  ++generation_;
  // After a failure the next Load reads what has reached the card.
  Versions versions = std::exchange(versions_, std::nullopt).value_or(Versions());
  for (auto& [id, container] : containers_)
    std::ranges::for_each(container.slots, RecordKeyFileIds);
  Bytes containerMap, keyFileMap;
  RETURN_IF_FAILED(BuildContainerFiles(containers_, containerMap, keyFileMap));
  RETURN_IF_FAILED(WriteWithoutShrinking(kKeyFileMapFile, keyFileMap, versions.keyFileMap));
  RETURN_IF_FAILED(WriteWithoutShrinking(kContainerMapFile, containerMap, versions.containerMap));
  versions_ = versions;
  return CKR_OK;
}

CK_RV ContMgrFsStore::WriteWithoutShrinking(FilePath path, Bytes content, FileVersion& version) {
  size_t length = 0;
  RETURN_IF_FAILED(files_.GetFileSize(path, length));
  content.resize(std::max(content.size(), length));
  FileVersion written = 0;
  RETURN_IF_FAILED(files_.RewriteFile(path, content, &written));
  if (written != 0) version = written;
  return CKR_OK;
}

CK_RV ContMgrFsStore::Change(const std::function<CK_RV()>& change) {
  ContainerMap before = containers_;
  RETURN_IF_FAILED(change());
  const CK_RV result = Save();
  if (result == CKR_OK) return CKR_OK;
  containers_ = std::move(before);
  (void)Save();  // One of the two files may have been written.
  return result;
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

CK_RV ContMgrFsStore::DetachObject(const ObjPtr& object, bool dropEmptyContainer) {
  if (!FindObject(object)) return CKR_OK;
  RETURN_IF_FAILED(ContMgrImpl::DetachObject(object, dropEmptyContainer));
  return Save();
}

}  // namespace zorv::tokmod
