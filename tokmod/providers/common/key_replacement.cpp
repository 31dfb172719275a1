#include "tokmod/providers/common/key_replacement.h"

#include "tokmod/core/store/card_keys.h"
#include "tokmod/core/store/container_keys.h"
#include "tokmod/mechanisms/alg_factory.h"

namespace zorv::tokmod {
namespace {

ObjList Halves(const KeyPair& keys) {
  ObjList halves = {keys.privateKey, keys.publicKey};
  std::erase(halves, nullptr);
  return halves;
}

// Best effort: a key file that stays is overwritten when its id is next handed out.
void DeleteUnstoredKeyFiles(Slot& slot, const KeyPair& keys) {
  for (const ObjPtr& key : Halves(keys)) {
    const bool stored = slot.GetObjectManager()->GetObject(key->handle()) == key;
    if (!stored && HasCardKeyFile(*key)) (void)slot.GetToken()->DeleteFile(KeyFidOf(*key));
  }
}

CK_RV Replace(Slot& slot, KeyLocation location, const ObjList& objects,
              OldCertificate certificate) {
  IContainerManager& containers = *slot.GetContainerManager();
  ObjList displaced;
  for (KeyIndex index : {kCertificateIndex, kPublicKeyIndex, kPrivateKeyIndex}) {
    const auto takesPlace = [&](const ObjPtr& o) { return GetContainerKeyIndex(*o) == index; };
    const bool goes = std::ranges::any_of(objects, takesPlace) ||
                      (index == kCertificateIndex && certificate == OldCertificate::kDelete);
    if (ObjPtr old = containers.GetObject(location, index); old && goes) displaced.push_back(old);
  }
  return containers.ReplaceObjects(objects, location, displaced);
}

}  // namespace

CK_RV GenerateOnCard(Slot& slot, const KeyPair& keys) {
  const bool isEc = KeyTypeOf(*keys.privateKey) == CKK_EC;
  const CK_MECHANISM mechanism = {isEc ? CKM_EC_KEY_PAIR_GEN : CKM_RSA_PKCS_KEY_PAIR_GEN};
  AlgFactory::AlgPtr generator;
  RETURN_IF_FAILED(slot.GetAlgFactory()->CreateGenerateKeyPair(mechanism, keys.publicKey,
                                                               keys.privateKey, generator));
  slot.Notify(SlotEventType::KeyPairGenBegin);
  const CK_RV result = generator->Execute();
  if (result != CKR_OK) slot.Notify(SlotEventType::KeyPairGenFailed);
  return result;
}

CK_RV FinishGeneration(Slot& slot, CK_RV stored) {
  slot.Notify(stored == CKR_OK ? SlotEventType::KeyPairGenDone : SlotEventType::KeyPairGenFailed);
  return stored;
}

CK_RV ImportToCard(Slot& slot, const KeyPair& keys) {
  ScopeExit undo([&] { DeleteUnstoredKeyFiles(slot, keys); });
  for (const ObjPtr& key : Halves(keys)) {
    AlgFactory::AlgPtr import;
    RETURN_IF_FAILED(slot.GetAlgFactory()->CreateImport({CKM_IMPORT_KEY}, key, import));
    RETURN_IF_FAILED(import->Execute());
  }
  undo.Dismiss();
  return CKR_OK;
}

CK_RV ReplaceKeys(Slot& slot, KeyLocation location, const KeyPair& keys,
                  OldCertificate certificate) {
  const CK_RV result = Replace(slot, location, Halves(keys), certificate);
  if (result != CKR_OK) DeleteUnstoredKeyFiles(slot, keys);
  return result;
}

CK_RV StoreKeysInNewContainer(Slot& slot, std::wstring_view name, KeySlot keySlot,
                              const KeyPair& keys, ContainerId& id) {
  const CK_RV result =
      slot.GetContainerManager()->CreateContainerHolding(name, keySlot, Halves(keys), id);
  if (result != CKR_OK) DeleteUnstoredKeyFiles(slot, keys);
  return result;
}

CK_RV ReplaceCertificate(Slot& slot, KeyLocation location, const ObjPtr& certificate) {
  return Replace(slot, location, {certificate}, OldCertificate::kDelete);
}

}  // namespace zorv::tokmod
