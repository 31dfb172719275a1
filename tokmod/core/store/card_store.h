#pragma once

#include <functional>
#include <string>

#include "tokmod/core/fs/file_system.h"
#include "tokmod/core/platform/process_mutex.h"
#include "tokmod/core/store/store.h"

namespace zorv::tokmod {

class IToken;

// Keeps each token object in a file of its own. Every operation takes the token's lock and then the
// store's mutex, and begins by catching up with what other processes have done.
class CStoreMk2 final : public IStore {
 public:
  CStoreMk2(IFileSystem& files, IToken& token, ChangeJournal& journal,
            const std::wstring& tokenName);

  CK_RV WriteObject(const ObjPtr& object) override;
  CK_RV DeleteObject(const ObjPtr& object) override;
  CK_RV Refresh(bool reset) override;
  CK_RV Settle(bool& settled) override;
  CK_RV DescribeDeletion(const ObjPtr& object, std::vector<JournalEntry>& gone) override;
  ChangeJournal* GetJournal() override { return &journal_; }
  CK_RV CollectChanges(const ObjList& current, ObjectChanges& changes) override;
  CK_RV AllocKeyFID(CK_OBJECT_CLASS objectClass, CK_KEY_TYPE keyType, uint16_t& fileId) override;
  std::string FileNameOf(const ObjPtr& object) override;

 private:
  struct StoreEntry {
    std::string fileName;
    ObjPtr object;                       // Null when the file holds no object.
    std::optional<FileVersion> version;  // Of the content that `object` reflects.
    bool modified = false;               // Since the last CollectChanges.
    // Its index record, once known: once a damaged record is mended, two records may hold one
    // name, and each is an object of its own.
    std::optional<size_t> record;
  };

  CK_RV Locked(const std::function<CK_RV()>& work);
  CK_RV Refreshed(const std::function<CK_RV()>& work);
  CK_RV LoadChangedFiles();
  // `current` is the file's version as the index gives it now.
  CK_RV LoadIfChanged(StoreEntry& entry, FileVersion current);

  CK_RV AddEntry(const ObjPtr& object);
  CK_RV Save(StoreEntry& entry);
  std::string AllocObjectFileName(CK_OBJECT_CLASS objectClass,
                                  const std::vector<std::string>& taken) const;
  CK_RV Delete(const ObjPtr& object, const StoreEntry& entry);
  CK_RV Describe(const ObjPtr& object, const StoreEntry& entry, std::vector<JournalEntry>& gone);
  bool IsKeyFileInUse(CK_ULONG fileId, const IObj* except = nullptr) const;
  bool IsUserOrSoLoggedIn();
  StoreEntry* FindEntry(const ObjPtr& object);

  IFileSystem& files_;
  IToken& token_;
  ChangeJournal& journal_;
  CProcessMutex writeMutex_;
  std::vector<StoreEntry> entries_;  // One for every file of the object directory in sight.
};

}  // namespace zorv::tokmod
