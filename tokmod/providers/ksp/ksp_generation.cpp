#include "tokmod/providers/common/key_replacement.h"
#include "tokmod/providers/ksp/ksp_context.h"

namespace zorv::tokmod {
namespace {

// A failure of the card or the store, as the caller hears it.
// A card without room for the pair, its key files or its records, is full.
SECURITY_STATUS StoreFailure(CK_RV result) {
  return result == CKR_DEVICE_MEMORY ? NTE_TOKEN_KEYSET_STORAGE_FULL : NTE_FAIL;
}

}  // namespace

SECURITY_STATUS CKspContext::FinalizeKey(NCRYPT_KEY_HANDLE key, DWORD flags) {
  if (const SECURITY_STATUS failure = Refresh()) return Failed(failure);
  constexpr DWORD kAccepted = NCRYPT_NO_KEY_VALIDATION | NCRYPT_SILENT_FLAG | 0x200;
  if (flags & ~kAccepted) return Failed(NTE_BAD_FLAGS);
  if (!FindPendingKey(key, true)) return Failed(NTE_INVALID_HANDLE);
  const KeyParamsPtr record = pendingKeys_.at(key);
  if (FindKeyByName(record->name, record->keySpec, false)) return Failed(NTE_EXISTS);
  keys_.emplace(key, record);
  pendingKeys_.erase(key);
  if (const SECURITY_STATUS failure = EnsureLogin(record->ownerWindow)) return failure;
  if (const SECURITY_STATUS failure = GenerateKeyPair(*record)) return failure;
  record->persisted = record->open = true;
  record->madeHere = record->name.empty();
  return S_OK;
}

// The pair and its container appear together or not at all.
SECURITY_STATUS CKspContext::GenerateKeyPair(KSP_KEY_PARAMS& record) {
  const SlotPtr slot = BoundSlot();
  if (!slot || !slot->HasToken()) return Failed(NTE_NO_KEY);
  AlgFactory* factory = GetAlgFactory();
  CK_MECHANISM_INFO info;
  if (factory && factory->GetMechanismInfo(CKM_RSA_PKCS_KEY_PAIR_GEN, info) == CKR_OK &&
      (record.length < info.ulMinKeySize || record.length > info.ulMaxKeySize)) {
    return Failed(NTE_BAD_LEN);
  }
  const DWORD keySpec = record.keySpec ? record.keySpec : AT_KEYEXCHANGE;
  if (!(keySpec & 1) && keySpec != AT_SIGNATURE) return Failed(NTE_BAD_ALGID);
  IContainerManager* containers = slot->GetContainerManager();
  if (!containers) return Failed(NTE_FAIL);
  if (containers->FindContainer(record.name)) return Failed(NTE_EXISTS);
  const KeySlot keySlot = KeySlotOfKeySpec(keySpec);
  const KeyPair keys =
      MakeContainerRsaPairToGenerate(keySlot, record.length, KeyIdText(record.name, keySpec));
  if (!keys.publicKey || !keys.privateKey) return Failed(NTE_NO_MEMORY);
  if (!factory) return Failed(NTE_FAIL);
  if (const CK_RV generated = GenerateOnCard(*slot, keys)) {
    return Failed(generated == CKR_DEVICE_MEMORY ? NTE_TOKEN_KEYSET_STORAGE_FULL : NTE_NO_MEMORY);
  }
  ContainerId id = 0;
  if (const CK_RV stored =
          FinishGeneration(*slot, StoreKeysInNewContainer(*slot, record.name, keySlot, keys, id))) {
    return Failed(stored == kAlreadyExists ? NTE_EXISTS : StoreFailure(stored));
  }
  record.keySpec = keySpec;
  record.publicKey = keys.publicKey;
  record.privateKey = keys.privateKey;
  record.token = slot;
  return S_OK;
}

}  // namespace zorv::tokmod
