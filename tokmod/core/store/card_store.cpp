#include "tokmod/core/store/card_store.h"

#include "tokmod/core/card/token.h"
#include "tokmod/core/store/card_keys.h"
#include "tokmod/core/store/object_file.h"

namespace zorv::tokmod {
namespace {

FilePath ObjectPath(const std::string& fileName, std::optional<size_t> record = {}) {
  return {kObjectDirectory, fileName, record};
}

// A file name is reused as soon as it is free, so a changed file may hold quite another object.
// That must not inherit the handle by which applications know the old one.
bool IsSameObject(const IObj& a, const IObj& b) {
  const auto same = [&](CK_ATTRIBUTE_TYPE type) { return Equal(a.Value(type), b.Value(type)); };
  return same(CKA_CLASS) && same(CKA_KEY_TYPE) && same(CKA_KEY_FID) && same(CKA_MODULUS) &&
         same(CKA_EC_POINT) && (ClassOf(a) != CKO_CERTIFICATE || same(CKA_VALUE));
}

// The card works, but will not give this file out.
bool IsUnavailableFile(CK_RV result) {
  return IsMissingFile(result) || result == CKR_USER_NOT_LOGGED_IN || result == CKR_DATA_LEN_RANGE;
}

}  // namespace

CStoreMk2::CStoreMk2(IFileSystem& files, IToken& token, ChangeJournal& journal,
                     const std::wstring& tokenName)
    : files_(files), token_(token), journal_(journal) {
  // Without the mutex every operation answers CKR_CANT_LOCK.
  (void)writeMutex_.Create(L"storeMk2_write_mutex_" + tokenName);
}

CK_RV CStoreMk2::Locked(const std::function<CK_RV()>& work) {
  const TokenLock tokenLock(token_);
  RETURN_IF_FAILED(tokenLock.Result());
  const ProcessMutexHolder storeLock(writeMutex_);
  return storeLock ? work() : CKR_CANT_LOCK;
}

CK_RV CStoreMk2::Refreshed(const std::function<CK_RV()>& work) {
  return Locked([&]() -> CK_RV {
    RETURN_IF_FAILED(LoadChangedFiles());
    return work();
  });
}

CK_RV CStoreMk2::Refresh(bool reset) {
  return Locked([&]() -> CK_RV {
    if (!reset) return LoadChangedFiles();
    entries_.clear();
    return files_.ResetIndex(true) == CKR_OK ? CKR_OK : CKR_DEVICE_ERROR;
  });
}

CK_RV CStoreMk2::LoadChangedFiles() {
  // One look at the index for all files, the journal's among them: asking file by file costs a
  // lock each time.
  std::vector<VersionedFile> listing;
  FileAtVersion journal{kJournalFile};
  RETURN_IF_FAILED(files_.ListFileVersions(kObjectDirectory, listing, {&journal, 1}));
  // Where nobody can settle it yet, what a cut left stays out of sight.
  std::set<std::string> hidden;
  bool settled = false;
  RETURN_IF_FAILED(journal_.CatchUp(journal.version, hidden, settled));
  if (settled) {
    listing.clear();
    RETURN_IF_FAILED(files_.ListFileVersions(kObjectDirectory, listing));
  }
  std::erase_if(listing, [&](const VersionedFile& file) { return hidden.contains(file.name); });
  // An entry is its record's. One whose record is not known yet takes the first of its name that
  // no other entry has.
  const auto held = [&](size_t record) {
    return std::ranges::count(entries_, std::optional(record), &StoreEntry::record) != 0;
  };
  const auto listed = [&](const StoreEntry& entry) {
    return std::ranges::find_if(listing, [&](const VersionedFile& file) {
      return file.name == entry.fileName &&
             (entry.record ? file.record == *entry.record : !held(file.record));
    });
  };
  std::erase_if(entries_, [&](const StoreEntry& entry) { return listed(entry) == listing.end(); });
  for (StoreEntry& entry : entries_) entry.record = listed(entry)->record;
  for (const VersionedFile& file : listing) {
    const auto isEntry = [&](const StoreEntry& entry) {
      return entry.fileName == file.name && entry.record == file.record;
    };
    if (std::ranges::none_of(entries_, isEntry))
      entries_.push_back({.fileName = file.name, .record = file.record});
  }
  for (StoreEntry& entry : entries_) RETURN_IF_FAILED(LoadIfChanged(entry, listed(entry)->version));
  return CKR_OK;
}

CK_RV CStoreMk2::LoadIfChanged(StoreEntry& entry, FileVersion current) {
  const FilePath path = ObjectPath(entry.fileName, entry.record);
  if (entry.version == current) return CKR_OK;
  SecureBytes content;
  FileVersion version = 0;
  const CK_RV result = files_.ReadFile(path, content, &version);
  if (result != CKR_OK) return IsUnavailableFile(result) ? CKR_OK : result;

  const ObjPtr stored = ReadTemplateFile(content);
  if (entry.object && stored && IsSameObject(*entry.object, *stored)) {
    // A rebuilt cache gives every file a new version, changed or not.
    entry.modified |= WriteTemplateFile(*entry.object) != WriteTemplateFile(*stored);
    entry.object->AssignAttributes(*stored);
  } else {
    entry.object = stored;
  }
  entry.version = version;
  return CKR_OK;
}

CK_RV CStoreMk2::CollectChanges(const ObjList& current, ObjectChanges& changes) {
  return Refreshed([&] {
    for (const ObjPtr& object : current) {
      if (!FindEntry(object)) changes.removed.push_back(object);
    }
    for (StoreEntry& entry : entries_) {
      const bool modified = std::exchange(entry.modified, false);
      if (!entry.object) continue;
      if (std::ranges::count(current, entry.object) == 0) {
        changes.added.push_back(entry.object);
      } else if (modified) {
        changes.modified.push_back(entry.object);
      }
    }
    std::ranges::stable_sort(changes.added, {}, [](const ObjPtr& o) { return ClassOf(*o); });
    return CKR_OK;
  });
}

CK_RV CStoreMk2::WriteObject(const ObjPtr& object) {
  bool onToken = false;
  RETURN_IF_FAILED(GetAttributeBool(*object, CKA_TOKEN, onToken));
  if (!onToken) return CKR_OK;
  const CK_RV result = Refreshed([&] {
    StoreEntry* entry = FindEntry(object);
    return entry ? Save(*entry) : AddEntry(object);
  });
  // The card may hold anything between the old content and the new.
  if (StoreEntry* entry = FindEntry(object); entry && result != CKR_OK) entry->version.reset();
  return result;
}

// The object file is whole before its record names it, and its record is the commit point.
CK_RV CStoreMk2::AddEntry(const ObjPtr& object) {
  if (IsKey(*object) && !object->ULong(CKA_KEY_TYPE)) return kNotFound;
  DropCardHeldSecrets(*object);
  std::vector<std::string> taken;
  RETURN_IF_FAILED(files_.ListNamesInUse(taken));
  // A new object would be as hidden as a damaged file of its name.
  std::ranges::copy(journal_.Hidden(), std::back_inserter(taken));
  StoreEntry entry{AllocObjectFileName(ClassOf(*object), taken), object};
  const FilePath path = ObjectPath(entry.fileName);
  const SecureBytes content = WriteTemplateFile(*object);
  const AccessWord access = ConditionToAccessWord(AccessCondition::EveryoneReadUserWrite);

  FileVersion version = 0;
  const CK_RV result = files_.CreateFilled(path, content, access, &version);
  if (result != CKR_OK) {
    // The record's answer may have been lost after it was written.
    size_t size = 0;
    const CK_RV found = files_.GetFileSize(path, size);
    // What the change left is the journal's to settle.
    if (found != CKR_OK || size != content.size()) return result;
  } else if (version != 0) {
    entry.version = version;
  }
  // The name is new to the index, so its first record is the one just made.
  JournalEntry made;
  if (files_.DescribeFile(path, made) == CKR_OK) entry.record = made.position;
  entries_.push_back(entry);
  return CKR_OK;
}

CK_RV CStoreMk2::Save(StoreEntry& entry) {
  DropCardHeldSecrets(*entry.object);
  FileVersion version = 0;
  RETURN_IF_FAILED(files_.RewriteFile(ObjectPath(entry.fileName, entry.record),
                                      WriteTemplateFile(*entry.object), &version));
  if (version != 0) entry.version = version;
  return CKR_OK;
}

CK_RV CStoreMk2::DeleteObject(const ObjPtr& object) {
  bool onToken = false;
  RETURN_IF_FAILED(GetAttributeBool(*object, CKA_TOKEN, onToken));
  if (!onToken) return CKR_OK;
  return Refreshed([&]() -> CK_RV {
    if (IsKey(*object) && !IsUserOrSoLoggedIn()) return CKR_USER_NOT_LOGGED_IN;
    const StoreEntry* entry = FindEntry(object);
    if (!entry) return kNotFound;
    return Delete(object, *entry);
  });
}

// The object file goes first, and its key file after it in the same change: an object is never
// listed without its key.
CK_RV CStoreMk2::Delete(const ObjPtr& object, const StoreEntry& entry) {
  const FilePath path = ObjectPath(entry.fileName, entry.record);
  std::vector<JournalEntry> gone;
  RETURN_IF_FAILED(Describe(object, entry, gone));
  const bool ownsKeyFile = gone.size() > 1;
  ChangeScope change(&journal_, CommitKind::kOnRecords, gone);
  RETURN_IF_FAILED(change.Result());
  RETURN_IF_FAILED(change.Finish(files_.DeleteFile(path)));
  std::erase_if(entries_, [&](const StoreEntry& other) { return other.object == object; });
  // The deletion has happened: a key file that the card would not delete, the change's settling
  // tries again.
  if (ownsKeyFile) (void)change.Finish(token_.DeleteFile(KeyFidOf(*object)));
  return CKR_OK;
}

CK_RV CStoreMk2::Describe(const ObjPtr& object, const StoreEntry& entry,
                          std::vector<JournalEntry>& gone) {
  JournalEntry record;
  RETURN_IF_FAILED(files_.DescribeFile(ObjectPath(entry.fileName, entry.record), record));
  gone.push_back(record);
  if (HasCardKeyFile(*object) && !IsKeyFileInUse(KeyFidOf(*object), object.get())) {
    gone.push_back({.kind = JournalEntryKind::kGoneKeyFile,
                    .fileId = static_cast<uint16_t>(KeyFidOf(*object))});
  }
  return CKR_OK;
}

CK_RV CStoreMk2::DescribeDeletion(const ObjPtr& object, std::vector<JournalEntry>& gone) {
  return Locked([&]() -> CK_RV {
    // Before any change, which could not be taken back once it has committed.
    if (IsKey(*object) && !IsUserOrSoLoggedIn()) return CKR_USER_NOT_LOGGED_IN;
    const StoreEntry* entry = FindEntry(object);
    return entry ? Describe(object, *entry, gone) : CKR_OK;
  });
}

CK_RV CStoreMk2::Settle(bool& settled) {
  return Locked([&] { return journal_.SettleLeftover(&settled); });
}

CK_RV CStoreMk2::AllocKeyFID(CK_OBJECT_CLASS objectClass, CK_KEY_TYPE keyType, uint16_t& fileId) {
  fileId = 0;
  const std::vector<uint16_t> ids = KeyFileIds(objectClass, keyType);
  if (ids.empty()) return objectClass == CKO_SECRET_KEY ? CKR_OK : kNotSupported;
  return Refreshed([&]() -> CK_RV {
    // Secret keys take slots that the card always has.
    if (objectClass == CKO_SECRET_KEY) {
      const auto unused =
          std::ranges::find_if(ids, [&](uint16_t id) { return !IsKeyFileInUse(id); });
      if (unused == ids.end()) return CKR_FUNCTION_FAILED;
      fileId = *unused;
      return CKR_OK;
    }
    // A key file that the card holds may be named by an object or a record that is damaged.
    std::vector<uint16_t> onCard;
    if (token_.ListFileIds(onCard) != CKR_OK) return CKR_FUNCTION_FAILED;
    const auto unused = std::ranges::find_if(ids, [&](uint16_t id) {
      return !IsKeyFileInUse(id) && std::ranges::count(onCard, id) == 0;
    });
    if (unused == ids.end()) return CKR_FUNCTION_FAILED;
    RETURN_IF_FAILED(journal_.Reserve({.kind = JournalEntryKind::kNewKeyFile, .fileId = *unused}));
    fileId = *unused;
    return CKR_OK;
  });
}

std::string CStoreMk2::FileNameOf(const ObjPtr& object) {
  const StoreEntry* entry = FindEntry(object);
  return entry ? entry->fileName : std::string();
}

// A name that a damaged record still holds stays taken, in whatever directory the damage moved it.
std::string CStoreMk2::AllocObjectFileName(CK_OBJECT_CLASS objectClass,
                                           const std::vector<std::string>& taken) const {
  for (unsigned number = 1; number <= kMaxObjectFileNumber; ++number) {
    std::string name = ObjectFileName(objectClass, number);
    if (std::ranges::count(entries_, name, &StoreEntry::fileName) == 0 &&
        std::ranges::count(taken, name) == 0)
      return name;
  }
  return {};
}

// Whatever its class says: a key whose class was damaged still names its key file.
bool CStoreMk2::IsKeyFileInUse(CK_ULONG fileId, const IObj* except) const {
  return std::ranges::any_of(entries_, [&](const StoreEntry& entry) {
    const IObj* object = entry.object.get();
    return object && object != except && KeyFidOf(*object) == fileId;
  });
}

bool CStoreMk2::IsUserOrSoLoggedIn() {
  const IAuthManager* auth = token_.GetAuthManager();
  return auth && (IsUserLoggedIn(*auth) || IsSoLoggedIn(*auth));
}

CStoreMk2::StoreEntry* CStoreMk2::FindEntry(const ObjPtr& object) {
  const auto found = std::ranges::find(entries_, object, &StoreEntry::object);
  return found == entries_.end() ? nullptr : &*found;
}

}  // namespace zorv::tokmod
