#include "tokmod/core/fs/card_file_system.h"

#include <optional>

#include "base/crc32.h"
#include "base/text.h"
#include "tokmod/core/card/card_files.h"
#include "tokmod/core/card/token.h"
#include "tokmod/core/fs/change_journal.h"

namespace zorv::tokmod {
namespace {

using Record = CardFileIndexRecord;

constexpr uint16_t kFirstFileId = 0x2400, kEndOfFileIds = 0x3400, kFileIdStep = 0x20;
constexpr size_t kMaxFileSize = 0xFFFF;

bool Fits(std::string_view name, size_t width) {
  return name.size() <= width && name.find('\0') == name.npos;
}

bool IsDirectoryName(std::string_view name) { return Fits(name, sizeof Record::directory); }
bool IsFileName(std::string_view name) { return !name.empty() && Fits(name, sizeof Record::file); }

FilePath PathOf(const Record& record) {
  return {UpToZero(record.directory.data(), record.directory.size()),
          UpToZero(record.file.data(), record.file.size())};
}

Record NewRecord(uint16_t fileId, FilePath path, AccessWord access) {
  Record record{.fileId = fileId, .access = access};
  std::ranges::copy(path.directory, record.directory.begin());
  std::ranges::copy(path.file, record.file.begin());
  return record;
}

// Printable characters, then zeros to the end of the field.
template <size_t Width>
bool IsNameField(const std::array<char, Width>& field) {
  const std::string_view whole(field.data(), Width), name = UpToZero(field.data(), Width);
  return std::ranges::all_of(name, [](char c) { return IsPrintableAscii(c); }) &&
         whole.find_first_not_of('\0', name.size()) == whole.npos;
}

bool MakesSense(const Record& record) {
  // A free record with names left in it is one whose file id was damaged.
  if (record.fileId == kFreeRecordId) return record == Record{};
  if (!IsNameField(record.directory) || !IsNameField(record.file)) return false;
  const FilePath path = PathOf(record);
  if (record.fileId == kDirectoryId) return !path.directory.empty() && path.file.empty();
  return !path.file.empty() && record.length <= record.allocated &&
         (record.fileId != kEmptyFileId || record.allocated == 0);
}

// Only two directories of one name clash. Two files of one name are two files, which a caller
// tells apart by their records; and of two records that name one card file, the file system cannot
// tell which one was damaged: each shows the card file as its own length makes it, and the reader
// of its content judges it.
bool Clash(const Record& a, const Record& b) {
  return a.fileId == kDirectoryId && b.fileId == kDirectoryId &&
         PathOf(a).directory == PathOf(b).directory;
}

bool HasNames(const Record& record, FilePath path) {
  const FilePath names = PathOf(record);
  return names.directory == path.directory && names.file == path.file;
}

void ResetVersion(FileVersion* version) {
  if (version) *version = 0;
}

}  // namespace

// A record that makes no sense, or that clashes with one before it, is hidden: it names nothing,
// but its position and its card file stay taken, since nobody knows what it was meant to say.
struct CFileSystemMk2::Index {
  CardFileIndex records;
  std::array<bool, kIndexRecordCount> hidden{};

  void Judge() {
    for (size_t i = 0; i < records.size(); ++i) {
      hidden[i] = !MakesSense(records[i]);
      for (size_t j = 0; j < i && !hidden[i]; ++j) {
        const bool used = !hidden[j] && records[j].fileId != kFreeRecordId;
        hidden[i] = used && records[i].fileId != kFreeRecordId && Clash(records[j], records[i]);
      }
    }
  }

  bool IsWhole() const { return std::ranges::none_of(hidden, std::identity{}); }

  template <typename Predicate>
  std::optional<size_t> Find(Predicate matches) const {
    for (size_t i = 0; i < records.size(); ++i) {
      if (!hidden[i] && matches(records[i])) return i;
    }
    return std::nullopt;
  }

  // Hidden records count too.
  bool Names(uint16_t fileId) const {
    return std::ranges::count(records, fileId, &Record::fileId) != 0;
  }

  // Whether a record other than the one at `position` names its card file.
  bool SharesCardFile(size_t position) const {
    const Record& record = records[position];
    return record.HasCardFile() && std::ranges::count(records, record.fileId, &Record::fileId) > 1;
  }

  std::optional<size_t> FreeRecord() const {
    const auto found = std::ranges::find(records, Record{});
    if (found == records.end()) return std::nullopt;
    return found - records.begin();
  }

  std::optional<size_t> FindDirectory(std::string_view name) const {
    return Find([&](const Record& record) {
      return record.fileId == kDirectoryId && PathOf(record).directory == name;
    });
  }

  std::optional<size_t> FindFileIn(std::string_view directory) const {
    return Find([&](const Record& r) { return r.IsFile() && PathOf(r).directory == directory; });
  }

  // A directory whose own record was damaged still holds its files.
  bool HasDirectory(std::string_view name) const {
    return name.empty() || FindDirectory(name) || FindFileIn(name);
  }

  std::optional<size_t> FindFile(FilePath path) const {
    const auto isFile = [&](const Record& record) {
      return record.IsFile() && HasNames(record, path);
    };
    if (!path.record) return Find(isFile);
    const size_t at = *path.record;
    if (at >= records.size() || hidden[at] || !isFile(records[at])) return std::nullopt;
    return at;
  }
};

CK_RV CFileSystemMk2::LoadIndex(std::string_view directory, Index& index,
                                FileIndexVersions* versions) {
  if (!IsDirectoryName(directory)) return CKR_ARGUMENTS_BAD;
  RETURN_IF_FAILED(versions ? cache_.ReadVersionedIndex(index.records, *versions)
                            : cache_.ReadIndex(index.records));
  index.Judge();
  return index.HasDirectory(directory) ? CKR_OK : kDirectoryNotFound;
}

CK_RV CFileSystemMk2::Locate(FilePath path, Located& file) {
  if (!IsFileName(path.file)) return CKR_ARGUMENTS_BAD;
  Index index;
  RETURN_IF_FAILED(LoadIndex(path.directory, index));
  const auto position = index.FindFile(path);
  if (!position) return kFileNotFound;
  file = {*position, index.records[*position], index.SharesCardFile(*position)};
  return CKR_OK;
}

JournalEntry CFileSystemMk2::EntryOf(const Located& file, JournalEntryKind kind) {
  JournalEntry entry{
      .kind = kind, .position = static_cast<uint8_t>(file.position), .fileId = file.record.fileId};
  entry.name = file.record.file;
  return entry;
}

IChangeJournal* CFileSystemMk2::JournalFor(const Record& record) const {
  return PathOf(record) == kJournalFile ? nullptr : journal_;
}

CK_RV CFileSystemMk2::GiveCardFile(Located file, ByteView content, FileVersion* version,
                                   bool* noRoom) {
  if (noRoom) *noRoom = false;
  // An id that the card holds may belong to a record that is damaged, or to another program.
  std::vector<uint16_t> onCard;
  RETURN_IF_FAILED(token_.ListFileIds(onCard));
  Index index;
  RETURN_IF_FAILED(LoadIndex("", index));
  uint16_t fileId = kFirstFileId;
  while (fileId < kEndOfFileIds && (index.Names(fileId) || std::ranges::count(onCard, fileId)))
    fileId += kFileIdStep;
  if (fileId >= kEndOfFileIds) {
    if (noRoom) *noRoom = true;
    return CKR_GENERAL_ERROR;
  }

  // What the position names now; a new file's is not written yet.
  const Record& old = index.records[file.position];
  const bool moves = old.HasCardFile();
  // Another record may be the one that names it rightly.
  const bool keepsOld = moves && index.SharesCardFile(file.position);
  JournalEntry entry =
      EntryOf(file, moves ? JournalEntryKind::kSwitch : JournalEntryKind::kNewRecord);
  entry.fileId = fileId;
  if (moves) entry.oldFileId = old.fileId;
  JournalStep step(JournalFor(file.record), entry);
  RETURN_IF_FAILED(step.Result());
  file.record.fileId = fileId;
  const CK_RV result = cache_.CreateFile(file.position, file.record, content, version);
  if (noRoom) *noRoom = result == CKR_DEVICE_MEMORY || result == CKR_HOST_MEMORY;
  RETURN_IF_FAILED(result);
  // The switch is made. An old file that the card would not delete is the journal's to settle.
  if (!moves || keepsOld || token_.DeleteFile(entry.oldFileId) == CKR_OK) step.Done();
  return CKR_OK;
}

bool CFileSystemMk2::IsFileModified(FilePath path, FileVersion version) {
  Located file;
  const CK_RV result = Locate(path, file);
  if (result != CKR_OK) return IsMissingFile(result);
  return file.record.HasCardFile() ? cache_.IsModified(file.Cached(), version) : version != 0;
}

bool CFileSystemMk2::IsAnyFileModified(std::span<const FileAtVersion> files) {
  Index index;
  FileIndexVersions versions;
  if (LoadIndex("", index, &versions) != CKR_OK) return false;
  return std::ranges::any_of(files, [&](const FileAtVersion& file) {
    if (!IsDirectoryName(file.path.directory) || !IsFileName(file.path.file)) return false;
    const auto position = index.FindFile(file.path);
    return !position || versions[*position] != file.version;
  });
}

bool CFileSystemMk2::IsDirectoryModified(std::string_view directory) {
  CardFileIndex index;
  return IsDirectoryName(directory) && cache_.ReadIndex(index) == CKR_OK;
}

CK_RV CFileSystemMk2::CreateDirectory(std::string_view name, AccessWord access) {
  if (name.empty() || !IsDirectoryName(name)) return CKR_ARGUMENTS_BAD;
  Index index;
  RETURN_IF_FAILED(LoadIndex("", index));
  const auto isNamesake = [&](const Record& r) { return r.IsFile() && PathOf(r).file == name; };
  if (index.HasDirectory(name) || index.Find(isNamesake)) return kDirectoryExists;
  const auto position = index.FreeRecord();
  if (!position) return CKR_DEVICE_MEMORY;
  return cache_.WriteRecord(*position, NewRecord(kDirectoryId, {name, ""}, access), nullptr);
}

CK_RV CFileSystemMk2::DeleteDirectory(std::string_view name) {
  if (name.empty()) return CKR_ARGUMENTS_BAD;
  Index index;
  RETURN_IF_FAILED(LoadIndex(name, index));
  const auto position = index.FindDirectory(name);
  if (index.FindFileIn(name) || !position) return kDirectoryNotEmpty;
  return cache_.WriteRecord(*position, {}, nullptr);
}

CK_RV CFileSystemMk2::EnumDirectory(std::string_view name, DirectoryListing& listing) {
  Index index;
  RETURN_IF_FAILED(LoadIndex(name, index));
  for (size_t i = 0; i < index.records.size(); ++i) {
    const Record& record = index.records[i];
    const FilePath path = PathOf(record);
    if (index.hidden[i]) continue;
    if (record.fileId == kDirectoryId && name.empty()) {
      listing.directories.emplace_back(path.directory);
    } else if (record.IsFile() && path.directory == name && !path.file.empty()) {
      listing.files.emplace_back(path.file);
    }
  }
  return CKR_OK;
}

CK_RV CFileSystemMk2::ListFileVersions(std::string_view directory,
                                       std::vector<VersionedFile>& files,
                                       std::span<FileAtVersion> others) {
  Index index;
  FileIndexVersions versions;
  RETURN_IF_FAILED(LoadIndex(directory, index, &versions));
  for (size_t i = 0; i < index.records.size(); ++i) {
    const FilePath path = PathOf(index.records[i]);
    if (!index.hidden[i] && index.records[i].IsFile() && path.directory == directory &&
        !path.file.empty())
      files.push_back({std::string(path.file), versions[i], i});
  }
  for (FileAtVersion& other : others) {
    const bool named = IsDirectoryName(other.path.directory) && IsFileName(other.path.file);
    const auto position = named ? index.FindFile(other.path) : std::nullopt;
    other.version = position ? versions[*position] : 0;
  }
  return CKR_OK;
}

CK_RV CFileSystemMk2::ListNamesInUse(std::vector<std::string>& names) {
  Index index;
  RETURN_IF_FAILED(LoadIndex("", index));
  for (const Record& record : index.records) {
    const std::string_view name = UpToZero(record.file.data(), record.file.size());
    if (!name.empty()) names.emplace_back(name);
  }
  return CKR_OK;
}

CK_RV CFileSystemMk2::NewFile(FilePath path, size_t length, size_t allocated, AccessWord access,
                              ByteView content, FileVersion* version) {
  if (!IsFileName(path.file) || length > allocated || allocated > kMaxFileSize) {
    return CKR_ARGUMENTS_BAD;
  }
  Index index;
  const CK_RV loaded = LoadIndex(path.directory, index);
  if (index.FindDirectory(path.file)) return kFileExists;
  RETURN_IF_FAILED(loaded);
  if (index.FindFile(path)) return kFileExists;
  const auto position = index.FreeRecord();
  if (!position) return CKR_DEVICE_MEMORY;

  Record record = NewRecord(kEmptyFileId, path, access);
  if (allocated == 0) return cache_.WriteRecord(*position, record, nullptr);
  record.length = length;
  record.allocated = allocated;
  return GiveCardFile({*position, record}, content, version);
}

CK_RV CFileSystemMk2::CreateFile(FilePath path, size_t length, size_t allocated,
                                 AccessWord access) {
  return NewFile(path, length, allocated, access, {}, nullptr);
}

CK_RV CFileSystemMk2::CreateFilled(FilePath path, ByteView content, AccessWord access,
                                   FileVersion* version) {
  ResetVersion(version);
  return NewFile(path, content.size(), content.size(), access, content, version);
}

CK_RV CFileSystemMk2::DeleteFile(FilePath path) {
  Located file;
  RETURN_IF_FAILED(Locate(path, file));
  if (!file.record.HasCardFile()) return cache_.WriteRecord(file.position, {}, nullptr);
  JournalStep step(JournalFor(file.record), EntryOf(file, JournalEntryKind::kGoneRecord));
  RETURN_IF_FAILED(step.Result());
  RETURN_IF_FAILED(cache_.FreeRecord(file.Cached()));
  // The deletion has happened. A card file that the card would not delete is the journal's; one
  // that another record names stays for that record.
  if (file.shared || token_.DeleteFile(file.record.fileId) == CKR_OK) step.Done();
  return CKR_OK;
}

CK_RV CFileSystemMk2::DescribeFile(FilePath path, JournalEntry& entry) {
  Located file;
  RETURN_IF_FAILED(Locate(path, file));
  if (!file.record.HasCardFile()) return kNotFound;
  entry = EntryOf(file, JournalEntryKind::kGoneRecord);
  return CKR_OK;
}

CK_RV CFileSystemMk2::WriteFile(FilePath path, size_t offset, ByteView data, FileVersion* version) {
  ResetVersion(version);
  Located file;
  RETURN_IF_FAILED(Locate(path, file));
  if (!file.record.HasCardFile()) return offset == 0 && data.empty() ? CKR_OK : CKR_DEVICE_MEMORY;
  if (!file.shared) return cache_.Write(file.Cached(), offset, data, version);
  // A card file that two records name keeps what both show: the writer's record moves.
  if (offset > file.record.allocated || data.size() > file.record.allocated - offset)
    return CKR_DEVICE_MEMORY;
  SecureBytes content;
  RETURN_IF_FAILED(cache_.Read(file.Cached(), content, nullptr));
  content.resize(std::max(content.size(), offset + data.size()));
  std::ranges::copy(data, content.begin() + offset);
  return GiveCardFile(file, content, version);
}

CK_RV CFileSystemMk2::ReadFile(FilePath path, SecureBytes& content, FileVersion* version) {
  ResetVersion(version);
  Located file;
  RETURN_IF_FAILED(Locate(path, file));
  content.clear();
  return file.record.HasCardFile() ? cache_.Read(file.Cached(), content, version) : CKR_OK;
}

// A change that shows in one command is made in place: bytes beyond the file's length are seen by
// nobody until the record's new length takes them in. Any other change goes to a new card file,
// and the record's switch to it is the commit point.
CK_RV CFileSystemMk2::RewriteFile(FilePath path, ByteView content, FileVersion* version) {
  ResetVersion(version);
  if (content.size() > kMaxFileSize) return CKR_ARGUMENTS_BAD;
  Located file;
  RETURN_IF_FAILED(Locate(path, file));
  const Record& record = file.record;
  if (!record.HasCardFile() && content.empty()) return CKR_OK;
  // Like WriteFile, a rewrite moves a record whose card file another record names.
  const bool fits = record.HasCardFile() && content.size() <= record.allocated && !file.shared;
  // How much of what can be read now changes.
  const ByteView shown = content.first(std::min<size_t>(content.size(), record.length));
  size_t changed = shown.size();
  if (fits) RETURN_IF_FAILED(cache_.MeasureWrite(file.Cached(), 0, shown, changed));
  const bool sameLength = record.length == content.size();
  if (fits && (sameLength ? changed <= kSmallestWriteChunk : changed == 0)) {
    return WriteInPlace(file, content, true, version);
  }
  // A file keeps the room that it has, so that it can grow back on a card that has no more.
  Located moved = file;
  moved.record.length = content.size();
  moved.record.allocated = std::max<size_t>(record.allocated, content.size());
  bool noRoom = false;
  CK_RV result = GiveCardFile(moved, content, version, &noRoom);
  // Where that room cannot be had twice, a copy of the content alone may still fit.
  if (noRoom && moved.record.allocated > content.size()) {
    moved.record.allocated = content.size();
    result = GiveCardFile(moved, content, version, &noRoom);
  }
  // Without room for any second copy, the file is overwritten where it is.
  return noRoom && fits ? OverwriteInPlace(file, content, version) : result;
}

// The journal tells a settling what the file held before and is to hold after, so that a cut
// leaves the old content, the new, or a file that is hidden as damaged, never a mix that is served.
CK_RV CFileSystemMk2::OverwriteInPlace(Located file, ByteView content, FileVersion* version) {
  SecureBytes old;
  RETURN_IF_FAILED(cache_.Read(file.Cached(), old, nullptr));
  JournalEntry entry = EntryOf(file, JournalEntryKind::kInPlace);
  entry.oldLength = file.record.length;
  entry.newLength = static_cast<uint16_t>(content.size());
  entry.oldCrc = Crc32(old);
  entry.newCrc = Crc32(content);
  JournalStep step(JournalFor(file.record), entry);
  RETURN_IF_FAILED(step.Result());
  RETURN_IF_FAILED(WriteInPlace(file, content, false, version));
  step.Done();
  return CKR_OK;
}

// A file that grows takes its new bytes in before its record says so, and one that shrinks says so
// before it loses them. The bytes that it no longer holds are zeroed: the card reads its whole
// allocation out to anyone who may read the file. `committed` says that the record's write alone
// makes the change.
CK_RV CFileSystemMk2::WriteInPlace(Located file, ByteView content, bool committed,
                                   FileVersion* version) {
  const size_t oldLength = file.record.length;
  const bool shrinks = content.size() < oldLength;
  SecureBytes bytes(content.begin(), content.end());
  bytes.resize(std::max(content.size(), oldLength));
  file.record.length = content.size();
  if (shrinks) RETURN_IF_FAILED(cache_.WriteRecord(file.position, file.record, version));
  if (!bytes.empty()) {
    const CK_RV written = cache_.Write(file.Cached(), 0, bytes, version);
    // Where only the zeros were left to write, the shorter file was already complete.
    if (!shrinks || !committed) RETURN_IF_FAILED(written);
  }
  if (shrinks || oldLength == content.size()) return CKR_OK;
  return cache_.WriteRecord(file.position, file.record, version);
}

CK_RV CFileSystemMk2::GetFileSize(FilePath path, size_t& length) {
  Located file;
  RETURN_IF_FAILED(Locate(path, file));
  length = file.record.length;
  return CKR_OK;
}

CK_RV CFileSystemMk2::GetAccessCondition(FilePath path, AccessWord& access) {
  Located found;
  if (path.file.empty()) {
    Index index;
    RETURN_IF_FAILED(LoadIndex(path.directory, index));
    if (const auto position = index.FindDirectory(path.directory)) {
      found.record = index.records[*position];
    }
  } else {
    RETURN_IF_FAILED(Locate(path, found));
  }
  access = found.record.access;
  return CKR_OK;
}

CK_RV CFileSystemMk2::ResetIndex(bool resetCache) {
  CardFileIndex index;
  return resetCache ? cache_.Reset() : cache_.ReadIndex(index);
}

}  // namespace zorv::tokmod
