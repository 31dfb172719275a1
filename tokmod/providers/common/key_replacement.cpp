#include "tokmod/providers/common/key_replacement.h"

#include "base/unique_resource.h"
#include "tokmod/core/store/container_keys.h"
#include "tokmod/mechanisms/alg_factory.h"

namespace zorv::tokmod {
namespace {

ObjList Halves(const KeyPair& keys) {
  ObjList halves = {keys.privateKey, keys.publicKey};
  std::erase(halves, nullptr);
  return halves;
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
  if (result != CKR_OK) {
    slot.Notify(SlotEventType::KeyPairGenFailed);
    SettleReservedKeyFiles(slot.GetToken()->GetStore());
  }
  return result;
}

CK_RV FinishGeneration(Slot& slot, CK_RV stored) {
  slot.Notify(stored == CKR_OK ? SlotEventType::KeyPairGenDone : SlotEventType::KeyPairGenFailed);
  return stored;
}

CK_RV ImportToCard(Slot& slot, const KeyPair& keys) {
  ScopeExit settle([&] { SettleReservedKeyFiles(slot.GetToken()->GetStore()); });
  for (const ObjPtr& key : Halves(keys)) {
    AlgFactory::AlgPtr import;
    RETURN_IF_FAILED(slot.GetAlgFactory()->CreateImport({CKM_IMPORT_KEY}, key, import));
    RETURN_IF_FAILED(import->Execute());
  }
  settle.Dismiss();
  return CKR_OK;
}

CK_RV ReplaceKeys(Slot& slot, KeyLocation location, const KeyPair& keys,
                  OldCertificate certificate) {
  return Replace(slot, location, Halves(keys), certificate);
}

CK_RV StoreKeysInNewContainer(Slot& slot, std::wstring_view name, KeySlot keySlot,
                              const KeyPair& keys, ContainerId& id) {
  return slot.GetContainerManager()->CreateContainerHolding(name, keySlot, Halves(keys), id);
}

CK_RV ReplaceCertificate(Slot& slot, KeyLocation location, const ObjPtr& certificate) {
  return Replace(slot, location, {certificate}, OldCertificate::kDelete);
}

}  // namespace zorv::tokmod
