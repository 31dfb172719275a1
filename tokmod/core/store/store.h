#pragma once

#include "tokmod/core/objects/object.h"
#include "tokmod/core/store/journal.h"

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
  // dropped from the object. When a change cannot be stored, the next refresh gives the object its
  // stored attributes back.
  [[nodiscard]] virtual CK_RV WriteObject(const ObjPtr& object) = 0;

  // Also deletes a key's card key file, in one journaled change. Keys need the user or the SO
  // logged in.
  [[nodiscard]] virtual CK_RV DeleteObject(const ObjPtr& object) = 0;

  // Catches up with the card. With `reset` it forgets every object instead, and makes all
  // processes read the card anew.
  [[nodiscard]] virtual CK_RV Refresh(bool reset) = 0;

  // Settles what a cut left, as the card's journal says; nothing when it says nothing. `settled`
  // tells whether there was anything.
  [[nodiscard]] virtual CK_RV Settle(bool& settled) = 0;

  // What DeleteObject would take away, as a journal names it: appended to `gone`; nothing for an
  // object that is not stored. Fails as DeleteObject would for a key without a login.
  [[nodiscard]] virtual CK_RV DescribeDeletion(const ObjPtr& object,
                                               std::vector<JournalEntry>& gone) = 0;

  // The card's journal, through which every change of more than one command goes.
  virtual ChangeJournal* GetJournal() = 0;

  // How the card differs from the objects that the caller holds; appended to `changes`.
  [[nodiscard]] virtual CK_RV CollectChanges(const ObjList& current, ObjectChanges& changes) = 0;

  // The name of the object's file on the card; empty for an object that is not stored.
  virtual std::string FileNameOf(const ObjPtr& object) = 0;

  // The lowest key file id that the card does not hold and no stored key names; a public or private
  // key's is named in the journal before it is handed out. 0 for a secret key that the card cannot
  // hold; CKR_FUNCTION_FAILED when all are taken, or the card cannot be listed.
  [[nodiscard]] virtual CK_RV AllocKeyFID(CK_OBJECT_CLASS objectClass, CK_KEY_TYPE keyType,
                                          uint16_t& fileId) = 0;
};

// After a generation or an import that failed before its keys were stored.
inline void SettleReservedKeyFiles(IStore* store) {
  if (store) store->GetJournal()->SettleReserved();
}

}  // namespace zorv::tokmod
