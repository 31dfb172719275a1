#include "tokmod/core/store/container_store.h"

#include "tokmod/core/store/card_keys.h"
#include "tokmod/core/store/container_files.h"
#include "tokmod/core/store/container_keys.h"

namespace zorv::tokmod {
namespace {

constexpr KeyIndex kKeyPlaces[] = {kPrivateKeyIndex, kPublicKeyIndex};
// More records than this that change at once go without a copy in the journal.
constexpr size_t kMaxPatches = 3;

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

// The records of the minidriver's container map that differ from what the card holds.
std::vector<ContainerMapPatch> Patches(ByteView containerMap, ByteView old) {
  std::vector<ContainerMapPatch> patches;
  ContainerMapPatch patch;
  for (size_t at = 0; at + patch.bytes.size() <= containerMap.size(); at += patch.bytes.size()) {
    const ByteView record = containerMap.subspan(at, patch.bytes.size());
    const ByteView before =
        old.subspan(std::min(at, old.size()))
            .first(std::min(patch.bytes.size(), old.size() - std::min(at, old.size())));
    if (std::ranges::equal(record, before)) continue;
    patch.record = static_cast<uint8_t>(at / patch.bytes.size());
    std::ranges::copy(record, patch.bytes.begin());
    patches.push_back(patch);
  }
  if (patches.size() > kMaxPatches) patches.clear();
  return patches;
}

// The card did not answer, or the process could not ask it. Any other failure to read a container
// file comes from the file's record or the cache, and tells as little as a file that is missing.
bool IsCardFailure(CK_RV result) {
  return result == CKR_DEVICE_REMOVED || result == CKR_DEVICE_ERROR ||
         result == CKR_TOKEN_NOT_PRESENT || result == CKR_CANT_LOCK || result == CKR_HOST_MEMORY;
}

}  // namespace

CK_RV ContMgrFsStore::Load() {
  if (versions_ && !files_.IsAnyFileModified(
                       std::array{FileAtVersion{kContainerMapFile, versions_->containerMap},
                                  FileAtVersion{kKeyFileMapFile, versions_->keyFileMap}})) {
    return CKR_OK;
  }
  Versions versions;
  SecureBytes containerMap, keyFileMap;
  CK_RV result = files_.ReadFile(kContainerMapFile, containerMap, &versions.containerMap);
  if (result == CKR_OK) result = files_.ReadFile(kKeyFileMapFile, keyFileMap, &versions.keyFileMap);
  if (IsCardFailure(result)) return result;
  ContainerMap loaded;
  UnexplainedRecords unexplained;
  hidden_ = result != CKR_OK ||
            ParseContainerFiles(containerMap, keyFileMap, loaded, unexplained) != CKR_OK;
  ++generation_;
  if (hidden_) {
    // The keys stay usable on their own, and the files stay as they are.
    containers_.clear();
    unexplained_ = {};
    versions_.reset();
    return CKR_OK;
  }
  for (auto& [id, container] : loaded) {
    const auto before = containers_.find(id);
    if (before == containers_.end()) continue;
    for (KeySlot slot : kKeySlots) KeepObjects(before->second.slots[slot], container.slots[slot]);
  }
  containers_ = std::move(loaded);
  unexplained_ = std::move(unexplained);
  versions_ = versions;
  return CKR_OK;
}

CK_RV ContMgrFsStore::Write(FilePath path, ByteView content, ByteView old, FileVersion& version) {
  if (std::ranges::equal(content, old)) return CKR_OK;
  FileVersion written = 0;
  RETURN_IF_FAILED(files_.RewriteFile(path, content, &written));
  if (written != 0) version = written;
  return CKR_OK;
}

// "internal/containermap" is the commit, and "cmapfile" follows it, so that the key sizes there
// never name keys that the containers do not hold.
CK_RV ContMgrFsStore::Save() {
  if (busy_) return CKR_OK;
  ++generation_;
  if (hidden_) return CKR_DEVICE_ERROR;
  SecureBytes oldContainerMap, oldKeyFileMap;
  RETURN_IF_FAILED(files_.ReadFile(kContainerMapFile, oldContainerMap));
  RETURN_IF_FAILED(files_.ReadFile(kKeyFileMapFile, oldKeyFileMap));
  Bytes containerMap, keyFileMap;
  RETURN_IF_FAILED(BuildContainerFiles(containers_, unexplained_, oldContainerMap, oldKeyFileMap,
                                       containerMap, keyFileMap));
  containerMap.resize(std::max(containerMap.size(), oldContainerMap.size()));
  keyFileMap.resize(std::max(keyFileMap.size(), oldKeyFileMap.size()));

  // After a failure the next Load reads what has reached the card.
  Versions versions = std::exchange(versions_, std::nullopt).value_or(Versions());
  ChangeScope change(journal_, CommitKind::kOnRecords);
  RETURN_IF_FAILED(change.Result());
  const bool commits = !std::ranges::equal(keyFileMap, oldKeyFileMap);
  if (journal_ && commits) {
    RETURN_IF_FAILED(
        change.Finish(journal_->CommitAt(keyFileMap, Patches(containerMap, oldContainerMap))));
  }
  RETURN_IF_FAILED(
      change.Finish(Write(kKeyFileMapFile, keyFileMap, oldKeyFileMap, versions.keyFileMap)));
  const CK_RV followed =
      change.Finish(Write(kContainerMapFile, containerMap, oldContainerMap, versions.containerMap));
  // Once the key file map has committed, the change's settling brings "cmapfile" into line.
  if (followed != CKR_OK && !(commits && journal_)) return followed;
  versions_ = versions;
  if (followed != CKR_OK) versions_->containerMap = 0;
  return CKR_OK;
}

CK_RV ContMgrFsStore::Change(const std::function<CK_RV()>& change) {
  ContainerMap before = containers_;
  RETURN_IF_FAILED(change());
  const CK_RV result = Save();
  if (result != CKR_OK) containers_ = std::move(before);
  return result;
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

CK_RV ContMgrFsStore::ReplaceObjects(const ObjList& objects, KeyLocation location,
                                     const ObjList& displaced) {
  return Change([&] { return ContMgrImpl::ReplaceObjects(objects, location, displaced); });
}

}  // namespace zorv::tokmod
