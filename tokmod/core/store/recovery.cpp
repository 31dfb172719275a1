#include "tokmod/core/store/recovery.h"

#include "base/byte_reader.h"
#include "base/crc32.h"
#include "base/text.h"
#include "tokmod/core/card/token.h"
#include "tokmod/core/store/container_files.h"
#include "tokmod/core/store/object_file.h"

namespace zorv::tokmod {
namespace {

using Kind = JournalEntryKind;
using Record = CardFileIndexRecord;

constexpr size_t kKeyFileMapHeader = 24, kKeyFileMapRecord = 24;

template <typename Value>
MutableByteView MemoryOf(Value& value) {
  return {reinterpret_cast<uint8_t*>(&value), sizeof value};
}

FilePath PathOf(const Record& record) {
  return {UpToZero(record.directory.data(), record.directory.size()),
          UpToZero(record.file.data(), record.file.size())};
}

const Record* FindRecord(const CardFileIndex& index, FilePath path) {
  const auto found = std::ranges::find_if(
      index, [&](const Record& record) { return record.IsFile() && PathOf(record) == path; });
  return found == index.end() ? nullptr : &*found;
}

CK_RV ReadContent(IToken& token, const Record& record, SecureBytes& content) {
  content.assign(record.length, 0);
  if (!record.HasCardFile() || record.length == 0) return CKR_OK;
  return token.ReadBinary(record.fileId, 0, content);
}

// The key file ids that the records of an object file give, whatever the object's class: a key
// whose class was damaged still names its key file.
std::optional<std::set<uint32_t>> KeyFilesNamedBy(ByteView content) {
  std::set<uint32_t> named;
  for (ByteReader in(content); !in.Empty();) {
    uint32_t type, size, value = 0;
    ByteView bytes;
    if (!in.Le32(type) || !in.Le32(size) || !in.Take(size, bytes)) return std::nullopt;
    if (type != CKA_KEY_FID) continue;
    for (size_t i = std::min<size_t>(bytes.size(), 4); i-- > 0;) value = value << 8 | bytes[i];
    named.insert(value);
  }
  return named;
}

bool IsCommitted(const JournalRecord& journal, std::optional<uint32_t> containerMapCrc) {
  return journal.commit == CommitKind::kContainerMap && containerMapCrc &&
         std::ranges::count(journal.containerMapCrcs, *containerMapCrc) != 0;
}

bool IsRecordEntry(const JournalEntry& entry) {
  return entry.kind == Kind::kNewRecord || entry.kind == Kind::kGoneRecord;
}

// An answer about what the card holds, which asking again will not change. Any other failure may
// pass (the card went, or failed once), and the settling is left for later.
bool IsLasting(CK_RV result) { return IsMissingFile(result) || result == CKR_DATA_LEN_RANGE; }

// What a settling cannot explain stays where it is, out of sight: it is named as damaged.
void Keep(const JournalEntry& entry, std::vector<JournalEntry>& damaged) {
  JournalEntry mark = entry;
  mark.kind = Kind::kDamaged;
  if (std::ranges::count(damaged, mark) == 0) damaged.push_back(mark);
}

}  // namespace

bool StillHolds(const CardFileIndex& index, const JournalEntry& entry) {
  if (entry.position >= index.size()) return false;
  const Record& record = index[entry.position];
  return record.fileId == entry.fileId && record.file == entry.name;
}

CK_RV Recovery::Read(IToken& token) {
  RETURN_IF_FAILED(token.ReadBinary(kIndexFileId, 0, MemoryOf(index_)));
  if (const Record* record = FindRecord(index_, kJournalFile)) {
    SecureBytes content;
    RETURN_IF_FAILED(ReadContent(token, *record, content));
    journal_ = DecodeJournal(content);
  }
  RETURN_IF_FAILED(ReadContainers(token));
  return ReadObjects(token);
}

CK_RV Recovery::ReadContainers(IToken& token) {
  const Record* record = FindRecord(index_, kKeyFileMapFile);
  if (!record) return CKR_OK;
  SecureBytes content;
  if (const CK_RV read = ReadContent(token, *record, content); read != CKR_OK)
    return IsLasting(read) ? CKR_OK : read;
  containerMapCrc_ = Crc32(content);
  ByteReader in(content);
  if (!in.Skip(kKeyFileMapHeader)) return CKR_OK;
  for (ByteView ids; in.Take(kKeyFileMapRecord, ids);) {
    ByteReader fields(ids);
    for (uint32_t id; fields.Remaining() > 8 && fields.Le32(id);) containerKeyFiles_.insert(id);
  }
  return CKR_OK;
}

CK_RV Recovery::ReadObjects(IToken& token) {
  for (size_t i = 0; i < index_.size(); ++i) {
    const Record& record = index_[i];
    if (!record.HasCardFile() || PathOf(record).directory != kObjectDirectory) continue;
    SecureBytes content;
    const auto named =
        ReadContent(token, record, content) == CKR_OK ? KeyFilesNamedBy(content) : std::nullopt;
    if (named) {
      objectKeyFiles_[i] = *named;
    } else {
      objectsWhole_ = false;
    }
  }
  return CKR_OK;
}

bool Recovery::Holds(const JournalEntry& entry) const { return StillHolds(index_, entry); }

bool Recovery::Committed(const JournalRecord& journal, const JournalEntry& entry) const {
  switch (journal.commit) {
    case CommitKind::kNotYet:
      return false;
    case CommitKind::kContainerMap:
      return IsCommitted(journal, containerMapCrc_);
    case CommitKind::kOnRecords:
      break;
  }
  if (entry.kind == Kind::kNewRecord) return Holds(entry);
  if (entry.kind == Kind::kGoneRecord) return !Holds(entry);
  // A key file goes with the records of its change, and with nothing when there were none.
  const Kind records = entry.kind == Kind::kNewKeyFile ? Kind::kNewRecord : Kind::kGoneRecord;
  bool any = false;
  for (const JournalEntry& other : journal.entries) {
    if (other.kind != records) continue;
    any = true;
    if (!Committed(journal, other)) return false;
  }
  return any;
}

bool Recovery::NamesCardFile(uint16_t fileId) const {
  return fileId == 0 || std::ranges::count(index_, fileId, &Record::fileId) != 0;
}

bool Recovery::NamesKeyFile(uint32_t fileId) const {
  if (!objectsWhole_ || !containerMapCrc_ || containerKeyFiles_.contains(fileId)) return true;
  for (size_t i = 0; i < index_.size(); ++i) {
    if (index_[i].HasCardFile() && objectKeyFiles_[i].contains(fileId)) return true;
  }
  return false;
}

CK_RV Recovery::FreeRecord(IToken& token, const JournalEntry& entry) {
  if (!Holds(entry)) return CKR_OK;
  const Record freed{};
  RETURN_IF_FAILED(
      token.UpdateBinary(kIndexFileId, entry.position * sizeof(Record), BytesOf(freed)));
  index_[entry.position] = freed;
  return CKR_OK;
}

CK_RV Recovery::SettleInPlace(IToken& token, const JournalEntry& entry,
                              std::vector<JournalEntry>& damaged) {
  if (!Holds(entry)) return CKR_OK;
  Record& record = index_[entry.position];
  SecureBytes content(
      std::min<size_t>(record.allocated, std::max(entry.oldLength, entry.newLength)));
  RETURN_IF_FAILED(token.ReadBinary(record.fileId, 0, content));
  const auto crcOf = [&](size_t length) {
    return length <= content.size() ? std::optional(Crc32(ByteView(content).first(length)))
                                    : std::nullopt;
  };
  const bool isNew = crcOf(entry.newLength) == entry.newCrc;
  const bool isOld = crcOf(entry.oldLength) == entry.oldCrc;
  if ((isNew && record.length == entry.newLength) || (isOld && record.length == entry.oldLength))
    return CKR_OK;
  // A growth cut before its length was written holds the new content whole, and a shrink cut after
  // it the old: the record takes the length of what is whole.
  if (isNew || isOld) {
    record.length = isNew ? entry.newLength : entry.oldLength;
    return token.UpdateBinary(kIndexFileId, entry.position * sizeof record, BytesOf(record));
  }
  Keep(entry, damaged);
  return CKR_OK;
}

CK_RV Recovery::Apply(IToken& token, const JournalRecord& journal,
                      std::vector<JournalEntry>& damaged) {
  // Without the container map nobody can tell whether the change committed: nothing of it is
  // deleted, and what it staged or took away stays out of sight.
  if (journal.commit == CommitKind::kContainerMap && !containerMapCrc_) {
    for (const JournalEntry& entry : journal.entries) {
      if ((IsRecordEntry(entry) || entry.kind == Kind::kInPlace) && Holds(entry))
        Keep(entry, damaged);
    }
    return CKR_OK;
  }
  std::vector<uint16_t> cardFiles, keyFiles;
  for (const JournalEntry& entry : journal.entries) {
    const bool committed = Committed(journal, entry);
    switch (entry.kind) {
      case Kind::kNewRecord:
      case Kind::kGoneRecord:
        if (committed != (entry.kind == Kind::kGoneRecord)) break;
        // A record that the card will not free keeps its file.
        if (const CK_RV freed = FreeRecord(token, entry); freed == CKR_OK) {
          cardFiles.push_back(entry.fileId);
        } else if (IsLasting(freed)) {
          Keep(entry, damaged);
        } else {
          return freed;
        }
        break;
      case Kind::kNewKeyFile:
      case Kind::kGoneKeyFile:
        if (committed == (entry.kind == Kind::kGoneKeyFile)) keyFiles.push_back(entry.fileId);
        break;
      case Kind::kSwitch: {
        const Record& record = index_[entry.position % kIndexRecordCount];
        if (record.fileId == entry.fileId) cardFiles.push_back(entry.oldFileId);
        if (record.fileId == entry.oldFileId) cardFiles.push_back(entry.fileId);
        break;
      }
      case Kind::kInPlace:
        if (const CK_RV settled = SettleInPlace(token, entry, damaged); settled != CKR_OK) {
          if (!IsLasting(settled)) return settled;
          Keep(entry, damaged);
        }
        break;
      case Kind::kDamaged:
        break;
    }
  }
  // A deletion that the card refuses leaves the file, which nothing names, where it is.
  for (const uint16_t fileId : cardFiles) {
    if (!NamesCardFile(fileId)) (void)token.DeleteFile(fileId);
  }
  for (const uint16_t fileId : keyFiles) {
    if (!NamesKeyFile(fileId)) (void)token.DeleteFile(fileId);
  }
  // A "cmapfile" that the card will not write keeps its key sizes until the containers next change.
  const CK_RV patched = Patch(token, journal);
  return IsLasting(patched) ? CKR_OK : patched;
}

// The minidriver's container map follows the committed key file map, record by record.
CK_RV Recovery::Patch(IToken& token, const JournalRecord& journal) {
  if (journal.patches.empty() || !IsCommitted(journal, containerMapCrc_)) {
    return CKR_OK;
  }
  const auto found = std::ranges::find_if(index_, [](const Record& record) {
    return record.HasCardFile() && PathOf(record) == kContainerMapFile;
  });
  if (found == index_.end()) return CKR_OK;
  Record& record = *found;
  size_t length = record.length;
  for (const ContainerMapPatch& patch : journal.patches) {
    const size_t end = (patch.record + 1) * patch.bytes.size();
    if (end > record.allocated) continue;
    RETURN_IF_FAILED(token.UpdateBinary(record.fileId, end - patch.bytes.size(), patch.bytes));
    length = std::max(length, end);
  }
  if (length == record.length) return CKR_OK;
  // Bytes beyond the old length were zeros to all who read it.
  record.length = static_cast<uint16_t>(length);
  return token.UpdateBinary(kIndexFileId, (&record - index_.data()) * sizeof record,
                            BytesOf(record));
}

std::set<std::string> Recovery::Hidden(const JournalRecord& journal,
                                       std::optional<uint32_t> containerMapCrc) {
  std::set<std::string> hidden;
  for (const JournalEntry& entry : journal.entries) {
    const std::string name(UpToZero(entry.name.data(), entry.name.size()));
    // What an overwrite in place left is out of sight until it is known to be whole.
    if (entry.kind == Kind::kDamaged || (entry.kind == Kind::kInPlace && journal.open))
      hidden.insert(name);
    if (!IsRecordEntry(entry) || !journal.open) continue;
    const bool committed = IsCommitted(journal, containerMapCrc);
    // A change that commits at its records shows what it has written.
    if (journal.commit == CommitKind::kOnRecords) continue;
    if (committed == (entry.kind == Kind::kGoneRecord)) hidden.insert(name);
  }
  return hidden;
}

}  // namespace zorv::tokmod
