#include "tokmod/core/store/card_store.h"

#include "tokmod/core/card/token.h"
#include "tokmod/core/store/card_keys.h"
#include "tokmod/core/store/object_file.h"

namespace zorv::tokmod {
namespace {

FilePath ObjectPath(const std::string& fileName) { return {kObjectDirectory, fileName}; }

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

CStoreMk2::CStoreMk2(IFileSystem& files, IToken& token, const std::wstring& tokenName)
    : files_(files), token_(token) {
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
    mustSweep_ = true;
    return files_.ResetIndex(true) == CKR_OK ? CKR_OK : CKR_DEVICE_ERROR;
  });
}

CK_RV CStoreMk2::LoadChangedFiles() {
  // One look at the index for all files: asking file by file costs a lock each time.
  std::vector<VersionedFile> listing;
  RETURN_IF_FAILED(files_.ListFileVersions(kObjectDirectory, listing));
  const auto listed = [&](const std::string& name) {
    return std::ranges::find(listing, name, &VersionedFile::name);
  };
  std::erase_if(entries_,
                [&](const StoreEntry& entry) { return listed(entry.fileName) == listing.end(); });
  for (const VersionedFile& file : listing) {
    if (std::ranges::count(entries_, file.name, &StoreEntry::fileName) == 0)
      entries_.push_back({file.name});
  }
  for (StoreEntry& entry : entries_)
    RETURN_IF_FAILED(LoadIfChanged(entry, listed(entry.fileName)->version));
  return CKR_OK;
}

CK_RV CStoreMk2::LoadIfChanged(StoreEntry& entry, FileVersion current) {
  const FilePath path = ObjectPath(entry.fileName);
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
    static_cast<void>(SweepDebris());  // What stays is swept at the next write.
    StoreEntry* entry = FindEntry(object);
    return entry ? Save(*entry) : AddEntry(object);
  });
  if (result != CKR_OK) mustSweep_ = true;
  // The card may hold anything between the old content and the new.
  if (StoreEntry* entry = FindEntry(object); entry && result != CKR_OK) entry->version.reset();
  return result;
}

// The object file is whole before its record names it, and its record is the commit point.
CK_RV CStoreMk2::AddEntry(const ObjPtr& object) {
  if (IsKey(*object) && !object->ULong(CKA_KEY_TYPE)) return kNotFound;
  DropCardHeldSecrets(*object);
  StoreEntry entry{AllocObjectFileName(ClassOf(*object)), object};
  const FilePath path = ObjectPath(entry.fileName);
  const SecureBytes content = WriteTemplateFile(*object);
  const AccessWord access = ConditionToAccessWord(AccessCondition::EveryoneReadUserWrite);

  FileVersion version = 0;
  const CK_RV result = files_.CreateFilled(path, content, access, &version);
  if (result != CKR_OK) {
    // The record's answer may have been lost after it was written.
    size_t size = 0;
    const CK_RV found = files_.GetFileSize(path, size);
    if (found != CKR_OK || size != content.size()) {
      // Only a key file that no record can name goes; any other waits for the sweep.
      if (IsMissingFile(found)) (void)DeleteKeyFile(*object);
      return result;
    }
  } else if (version != 0) {
    entry.version = version;
  }
  entries_.push_back(entry);
  return CKR_OK;
}

CK_RV CStoreMk2::Save(StoreEntry& entry) {
  DropCardHeldSecrets(*entry.object);
  FileVersion version = 0;
  RETURN_IF_FAILED(
      files_.RewriteFile(ObjectPath(entry.fileName), WriteTemplateFile(*entry.object), &version));
  if (version != 0) entry.version = version;
  return CKR_OK;
}

// The object file goes first: a key file without an object is swept up, where an object without
// its key file would be listed and fail.
CK_RV CStoreMk2::DeleteObject(const ObjPtr& object) {
  bool onToken = false;
  RETURN_IF_FAILED(GetAttributeBool(*object, CKA_TOKEN, onToken));
  if (!onToken) return CKR_OK;
  return Refreshed([&]() -> CK_RV {
    if (IsKey(*object) && !IsUserOrSoLoggedIn()) return CKR_USER_NOT_LOGGED_IN;
    static_cast<void>(SweepDebris());  // What stays is swept at the next write.
    const StoreEntry* entry = FindEntry(object);
    if (!entry) return kNotFound;
    if (const CK_RV result = files_.DeleteFile(ObjectPath(entry->fileName))) {
      mustSweep_ = true;
      return result;
    }
    std::erase_if(entries_, [&](const StoreEntry& other) { return other.object == object; });
    // A key file that stays behind is debris now, whoever allocated it.
    std::ranges::replace(handedOut_, static_cast<uint16_t>(KeyFidOf(*object)), uint16_t{0});
    if (DeleteKeyFile(*object) != CKR_OK) mustSweep_ = true;
    return CKR_OK;
  });
}

CK_RV CStoreMk2::ReclaimDebris() {
  return Refreshed([&] {
    mustSweep_ = true;
    return SweepDebris();
  });
}

CK_RV CStoreMk2::AllocKeyFID(CK_OBJECT_CLASS objectClass, CK_KEY_TYPE keyType, uint16_t& fileId) {
  fileId = 0;
  const std::vector<uint16_t> ids = KeyFileIds(objectClass, keyType);
  if (ids.empty()) return objectClass == CKO_SECRET_KEY ? CKR_OK : kNotSupported;
  return Refreshed([&]() -> CK_RV {
    const auto unused = std::ranges::find_if(ids, [&](uint16_t id) { return !IsKeyFileInUse(id); });
    if (unused == ids.end()) return CKR_FUNCTION_FAILED;
    fileId = *unused;
    if (objectClass != CKO_SECRET_KEY) {
      handedOut_[objectClass == CKO_PUBLIC_KEY ? 0 : 1] = fileId;
      // The operation that asked may fail with its key file made; the next write looks.
      mustSweep_ = true;
    }
    return CKR_OK;
  });
}

// Card files and key files that nothing names are what interrupted operations left. A key file
// that AllocKeyFID handed out last may be about to be named by the operation that asked for it.
CK_RV CStoreMk2::SweepDebris() {
  if (!mustSweep_) return CKR_OK;
  std::vector<uint16_t> onCard;
  bool indexIsWhole = false;
  RETURN_IF_FAILED(token_.ListFileIds(onCard));
  RETURN_IF_FAILED(files_.ReclaimUnnamedFiles(onCard, indexIsWhole));
  mustSweep_ = false;
  // An object that cannot be read may be the one that names a key file.
  if (!indexIsWhole || std::ranges::any_of(entries_, [](const StoreEntry& e) { return !e.object; }))
    return CKR_OK;
  // Public and private key files take the same ids whatever the key's type.
  const std::vector<uint16_t> publicIds = KeyFileIds(CKO_PUBLIC_KEY, CKK_RSA),
                              privateIds = KeyFileIds(CKO_PRIVATE_KEY, CKK_RSA);
  const auto isKeyFile = [&](uint16_t id) {
    return std::ranges::count(publicIds, id) != 0 || std::ranges::count(privateIds, id) != 0;
  };
  for (const uint16_t id : onCard) {
    if (isKeyFile(id) && !IsKeyFileInUse(id) && std::ranges::count(handedOut_, id) == 0)
      (void)token_.DeleteFile(id);
  }
  return CKR_OK;
}

std::string CStoreMk2::FileNameOf(const ObjPtr& object) {
  const StoreEntry* entry = FindEntry(object);
  return entry ? entry->fileName : std::string();
}

std::string CStoreMk2::AllocObjectFileName(CK_OBJECT_CLASS objectClass) const {
  for (unsigned number = 1; number <= kMaxObjectFileNumber; ++number) {
    std::string name = ObjectFileName(objectClass, number);
    if (std::ranges::count(entries_, name, &StoreEntry::fileName) == 0) return name;
  }
  return {};
}

CK_RV CStoreMk2::DeleteKeyFile(const IObj& key) {
  if (!HasCardKeyFile(key) || IsKeyFileInUse(KeyFidOf(key), &key)) return CKR_OK;
  return token_.DeleteFile(KeyFidOf(key));
}

bool CStoreMk2::IsKeyFileInUse(CK_ULONG fileId, const IObj* except) const {
  return std::ranges::any_of(entries_, [&](const StoreEntry& entry) {
    const IObj* key = entry.object.get();
    return key && key != except && IsKey(*key) && KeyFidOf(*key) == fileId;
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
