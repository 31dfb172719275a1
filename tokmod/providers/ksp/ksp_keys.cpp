#include <atomic>

#include "tokmod/providers/common/certificate_text.h"
#include "tokmod/providers/common/slot_lists.h"
#include "tokmod/providers/ksp/ksp_context.h"

namespace zorv::tokmod {
namespace {

constexpr DWORD kDefaultModulusBits = 1024;

// Handles come from one counter for every context of the process, and are never reused.
uint32_t NextKeyHandle() {
  static std::atomic<uint32_t> KspKeyHandleCounter = 0;
  return ++KspKeyHandleCounter;
}

}  // namespace

uint32_t CKspContext::AddKey(KeyParamsPtr record) {
  const uint32_t handle = NextKeyHandle();
  keys_.emplace(handle, std::move(record));
  return handle;
}

KSP_KEY_PARAMS* CKspContext::FindKey(NCRYPT_KEY_HANDLE key, bool openRequired) {
  const auto found = keys_.find(key);
  if (found == keys_.end()) return nullptr;
  KSP_KEY_PARAMS& record = *found->second;
  // A key of another token is out of reach while the context is bound elsewhere.
  if (!record.sessionOnly && record.persisted && !record.IsOn(BoundSlot())) return nullptr;
  return !openRequired || record.open ? &record : nullptr;
}

KSP_KEY_PARAMS* CKspContext::FindPendingKey(NCRYPT_KEY_HANDLE key, bool openRequired) {
  const auto found = pendingKeys_.find(key);
  if (found == pendingKeys_.end()) return nullptr;
  return !openRequired || found->second->open ? found->second.get() : nullptr;
}

// Session-only keys have no name to be found by.
std::optional<uint32_t> CKspContext::FindKeyByName(std::wstring_view name, DWORD keySpec,
                                                   bool openRequired) const {
  const SlotPtr slot = BoundSlot();
  for (const auto& [handle, record] : keys_) {
    if (record->sessionOnly || record->keySpec != keySpec || !SameKeyName(record->name, name)) {
      continue;
    }
    if (record->persisted && !record->IsOn(slot)) continue;
    if (openRequired && !record->open) return std::nullopt;
    return handle;
  }
  return std::nullopt;
}

bool CKspContext::KeyNameExists(std::wstring_view name) const {
  return FindKeyByName(name, AT_KEYEXCHANGE, false) || FindKeyByName(name, AT_SIGNATURE, false);
}

SECURITY_STATUS CKspContext::FindUsableKey(NCRYPT_KEY_HANDLE key, KSP_KEY_PARAMS*& record) {
  record = FindKey(key, true);
  if (!record) return Failed(NTE_INVALID_HANDLE);
  return record->persisted ? S_OK : Failed(NTE_BAD_KEY_STATE);
}

SECURITY_STATUS CKspContext::OpenKey(NCRYPT_KEY_HANDLE* key, std::wstring name,
                                     DWORD legacyKeySpec) {
  if (const SECURITY_STATUS failure = Refresh()) return Failed(failure);
  if (!key) return Failed(NTE_INVALID_PARAMETER);
  if (name.empty()) name = SelectKeyByName();
  const auto handle = FindKeyByName(name, legacyKeySpec ? legacyKeySpec : AT_KEYEXCHANGE, false);
  if (!handle) return Failed(NTE_NOT_FOUND);
  keys_.at(*handle)->open = true;
  *key = *handle;
  return S_OK;
}

SECURITY_STATUS CKspContext::CreatePersistedKey(NCRYPT_KEY_HANDLE* key, LPCWSTR algorithm,
                                                LPCWSTR name, DWORD legacyKeySpec, DWORD flags) {
  (void)Refresh();  // The key is only recorded here.
  if (!key || !algorithm) return Failed(NTE_INVALID_PARAMETER);
  if (flags & ~NCRYPT_SILENT_FLAG) return Failed(NTE_BAD_FLAGS);
  if (IsAlgSupported(algorithm) != S_OK) return Failed(NTE_NOT_SUPPORTED);
  SplitName split;
  if (!SplitContainerName(name ? name : L"", split)) return Failed(NTE_BAD_FLAGS);
  const DWORD keySpec = legacyKeySpec ? legacyKeySpec : AT_KEYEXCHANGE;
  const uint32_t handle = NextKeyHandle();
  pendingKeys_.emplace(
      handle, std::make_shared<KSP_KEY_PARAMS>(KSP_KEY_PARAMS{.name = split.container,
                                                              .keySpec = keySpec,
                                                              .length = kDefaultModulusBits,
                                                              .keyUsage = KeyUsageOfSpec(keySpec),
                                                              .open = true}));
  *key = handle;
  return S_OK;
}

SECURITY_STATUS CKspContext::DeleteKeyObjects(uint32_t handle) {
  const auto found = keys_.find(handle);
  if (found == keys_.end()) return Failed(NTE_INVALID_HANDLE);
  const KSP_KEY_PARAMS& record = *found->second;
  if (record.sessionOnly || !record.persisted) return S_OK;
  const SlotPtr slot = BoundSlot();
  if (!slot) return Failed(NTE_NO_MEMORY);
  if (!slot->HasToken()) return Failed(NTE_NO_KEY);
  if (!record.IsOn(slot)) return Failed(NTE_INVALID_HANDLE);
  IContainerManager* containers = slot->GetContainerManager();
  if (!containers) return Failed(NTE_NO_MEMORY);
  if (const SECURITY_STATUS failure = EnsureLogin(record.ownerWindow)) return failure;
  if (!record.privateKey) return Failed(NTE_FAIL);
  // Both halves leave their container at one write, and only then are deleted.
  ObjList halves = {record.privateKey};
  if (record.publicKey) halves.push_back(record.publicKey);
  if (containers->DetachObjects(halves, true) != CKR_OK) return Failed(NTE_FAIL);
  keys_.erase(found);
  return S_OK;
}

SECURITY_STATUS CKspContext::DeleteKey(NCRYPT_KEY_HANDLE key) {
  (void)Refresh();  // A key that the token lost can still be let go.
  if (key == 0) return Failed(NTE_INVALID_PARAMETER);
  if (FindPendingKey(key, true)) {
    pendingKeys_.erase(key);
    return S_OK;
  }
  const KSP_KEY_PARAMS* record = FindKey(key, true);
  if (!record) return Failed(NTE_INVALID_HANDLE);
  if (record->persisted && !record->sessionOnly) return DeleteKeyObjects(key);
  keys_.erase(key);
  return S_OK;
}

SECURITY_STATUS CKspContext::FreeKey(NCRYPT_KEY_HANDLE key) {
  (void)Refresh();
  if (key == 0) return Failed(NTE_INVALID_PARAMETER);
  if (FindPendingKey(key, true)) {
    pendingKeys_.erase(key);  // The key is never made.
    return S_OK;
  }
  KSP_KEY_PARAMS* record = FindKey(key, true);
  if (!record) return Failed(NTE_INVALID_HANDLE);
  record->open = false;
  if (record->persisted && !record->sessionOnly) {
    // Another caller's ephemeral key is theirs to delete.
    return record->name.empty() && record->madeHere ? DeleteKeyObjects(key) : S_OK;
  }
  keys_.erase(key);
  return S_OK;
}

SECURITY_STATUS CKspContext::EnumKeys(NCryptKeyName** keyName, void** state, DWORD flags) {
  if (!keyName || !state) return Failed(NTE_INVALID_PARAMETER);
  if (flags & ~(NCRYPT_SILENT_FLAG | NCRYPT_MACHINE_KEY_FLAG)) return Failed(NTE_BAD_FLAGS);
  if (flags & NCRYPT_MACHINE_KEY_FLAG) return Failed(NTE_NOT_SUPPORTED);
  // The state is the context's own position, which only an earlier call handed out.
  if (*state && *state != &enumIndex_) return Failed(NTE_INVALID_PARAMETER);
  if (!*state) {
    enumNames_.clear();
    for (const auto& [id, slot] : ListAllSlots()) {
      std::vector<KeyParamsPtr> list;
      const SECURITY_STATUS loaded = LoadTokenKeys(slot, list);
      if (loaded == NTE_NO_KEY) continue;
      if (loaded != S_OK) return Failed(loaded);
      for (const KeyParamsPtr& key : list) {
        EnumeratedKey& entry = enumNames_.emplace_back();
        entry.name = key->name;
        entry.record = {entry.name.data(), entry.algorithm, key->keySpec, 0};
      }
    }
    enumIndex_ = 0;
  }
  if (enumIndex_ >= enumNames_.size()) return Failed(NTE_NO_MORE_ITEMS);
  *keyName = &enumNames_[enumIndex_++].record;
  *state = &enumIndex_;
  return S_OK;
}

}  // namespace zorv::tokmod
