#pragma once

#include "tokmod/core/objects/object.h"

namespace zorv::tokmod {

struct ObjectChanges {
  ObjList added;
  ObjList modified;  // These already hold their new attributes.
  ObjList removed;
};

// The token objects of one card. Callers hold the slot lock. An object whose CKA_TOKEN is false is
// neither written nor deleted, and that is no failure.
class IStore {
 public:
  virtual ~IStore() = default;

  // Stores a new object or the changes to a stored one. Secrets that only the card needs are
  // dropped from the object. When a new key cannot be stored its card key file is deleted; when a
  // change cannot, the next refresh gives the object its stored attributes back.
  [[nodiscard]] virtual CK_RV WriteObject(const ObjPtr& object) = 0;

  // Also deletes a key's card key file. Keys need the user or the SO logged in.
  [[nodiscard]] virtual CK_RV DeleteObject(const ObjPtr& object) = 0;

  // Catches up with the card. With `reset` it forgets every object instead, and makes all
  // processes read the card anew.
  [[nodiscard]] virtual CK_RV Refresh(bool reset) = 0;

  // Sweeps up now the card files and key files that no object names, whoever left them. Fails when
  // the card could not be listed; a file that the card would not delete waits for the next write.
  [[nodiscard]] virtual CK_RV ReclaimDebris() = 0;

  // How the card differs from the objects that the caller holds; appended to `changes`.
  [[nodiscard]] virtual CK_RV CollectChanges(const ObjList& current, ObjectChanges& changes) = 0;

  // The name of the object's file on the card; empty for an object that is not stored.
  virtual std::string FileNameOf(const ObjPtr& object) = 0;

  // The lowest key file id that no stored key uses. It is not reserved: store the key before asking
  // for another of its class. 0 for a secret key that the card cannot hold; CKR_FUNCTION_FAILED
  // when all are taken.
  [[nodiscard]] virtual CK_RV AllocKeyFID(CK_OBJECT_CLASS objectClass, CK_KEY_TYPE keyType,
                                          uint16_t& fileId) = 0;
};

}  // namespace zorv::tokmod
