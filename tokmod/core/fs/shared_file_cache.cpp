#include "tokmod/core/fs/shared_file_cache.h"

#include "tokmod/core/base/identity_strings.h"
#include "tokmod/core/card/token.h"

namespace zorv::tokmod {
namespace {

std::wstring ObjectName(const wchar_t* kind, const std::wstring& tokenName) {
  return IdentityStrings::kKernelObjectGuid + (kind + tokenName);
}

template <typename Record>
MutableByteView MemoryOf(Record& record) {
  return {reinterpret_cast<uint8_t*>(&record), sizeof record};
}

// The part of `data` from its first to its last byte that is not known to be on the card already.
// `known` starts at the same offset, and may be shorter.
ByteView ChangedSpan(ByteView data, ByteView known) {
  const size_t first = std::ranges::mismatch(data, known).in1 - data.begin();
  size_t end = data.size();
  while (end > first && end <= known.size() && data[end - 1] == known[end - 1]) --end;
  return data.subspan(first, end - first);
}

}  // namespace

CFileCacheShm::CFileCacheShm(IToken& token, const std::wstring& tokenName)
    : token_(token),
      block_(ObjectName(L"_dev_shm_", tokenName), ObjectName(L"_dev_mtx_", tokenName),
             sizeof(FileCacheLayout)) {}

CK_RV CFileCacheShm::Locked(const std::function<CK_RV()>& work) {
  const TokenLock tokenLock(token_);
  RETURN_IF_FAILED(tokenLock.Result());
  SharedBlockLock blockLock(block_);
  if (!blockLock) return CKR_CANT_LOCK;
  shared_ = reinterpret_cast<FileCacheLayout*>(blockLock.View().data());
  changed_ = false;
  trusted_ = true;

  const CK_RV result = work();
  if (changed_ || !trusted_) {
    shared_->initialised = trusted_;
    blockLock.MarkChanged();
  }
  return result;
}

CK_RV CFileCacheShm::Attached(const std::function<CK_RV()>& work) {
  return Locked([&]() -> CK_RV {
    if (!shared_->IsSound()) RETURN_IF_FAILED(Rebuild());
    return work();
  });
}

CK_RV CFileCacheShm::WithEntry(CachedFile file, const std::function<CK_RV(FileCacheEntry&)>& work) {
  if (file.position >= kIndexRecordCount) return kNotFound;
  return Attached([&] {
    FileCacheEntry& entry = shared_->entries[file.position];
    const bool names = entry.fileId == file.fileId && entry.Record().HasCardFile();
    return names ? work(entry) : kNotFound;
  });
}

void CFileCacheShm::BeginChange() {
  shared_->initialised = false;
  changed_ = true;
}

CK_RV CFileCacheShm::Rebuild() {
  BeginChange();
  trusted_ = false;
  shared_->Clear();
  CardFileIndex index;
  RETURN_IF_FAILED(token_.ReadBinary(kIndexFileId, 0, MemoryOf(index)));
  trusted_ = shared_->Fill(index);
  return trusted_ ? CKR_OK : CKR_HOST_MEMORY;
}

CK_RV CFileCacheShm::Content(const FileCacheEntry& entry, size_t offset, size_t size,
                             MutableByteView& bytes) {
  bytes = shared_->Heap().Payload(entry.block, offset + size);
  if (bytes.size() != offset + size) {
    trusted_ = false;
    return CKR_GENERAL_ERROR;
  }
  bytes = bytes.subspan(offset);
  return CKR_OK;
}

CK_RV CFileCacheShm::Store(const FileCacheEntry& entry, size_t offset, ByteView data) {
  if (!IsShareable(entry)) return CKR_OK;
  MutableByteView cached;
  RETURN_IF_FAILED(Content(entry, offset, data.size(), cached));
  std::ranges::copy(data, cached.begin());
  return CKR_OK;
}

// What a file held must not stay in shared memory after it.
void CFileCacheShm::Discard(const FileCacheEntry& entry) {
  if (entry.block == 0) return;
  std::ranges::fill(shared_->Heap().Payload(entry.block, entry.capacity), uint8_t{0});
  shared_->Heap().Free(entry.block);
}

void CFileCacheShm::Touch(FileCacheEntry& entry, FileVersion* version) {
  entry.version = shared_->NextVersion();
  if (version) *version = entry.version;
}

bool CFileCacheShm::IsShareable(const FileCacheEntry& entry) const {
  return std::ranges::all_of(shared_->entries, [&](const FileCacheEntry& other) {
    return other.fileId != entry.fileId || !other.Record().HasCardFile() ||
           IsReadableWithoutPin(other.access);
  });
}

CK_RV CFileCacheShm::Reload(FileCacheEntry& entry) {
  size_t cardSize = 0;
  RETURN_IF_FAILED(token_.GetFileSize(entry.fileId, cardSize));
  SecureBytes content(entry.length);
  if (cardSize < content.size()) return CKR_DATA_LEN_RANGE;
  RETURN_IF_FAILED(token_.ReadBinary(entry.fileId, 0, content));

  BeginChange();
  // The entry mirrors its record, also where the record's allocation is not the card file's size
  // (a damaged record may name another's card file): a record write checks the card against it.
  RETURN_IF_FAILED(Store(entry, 0, content));
  entry.stale = false;
  return CKR_OK;
}

CK_RV CFileCacheShm::Read(CachedFile file, SecureBytes& content, FileVersion* version) {
  return WithEntry(file, [&](FileCacheEntry& entry) -> CK_RV {
    SecureBytes read(entry.length);
    if (!IsShareable(entry)) {
      if (!read.empty()) RETURN_IF_FAILED(token_.ReadBinary(file.fileId, 0, read));
    } else if (!read.empty()) {
      if (entry.stale) RETURN_IF_FAILED(Reload(entry));
      MutableByteView cached;
      RETURN_IF_FAILED(Content(entry, 0, read.size(), cached));
      std::ranges::copy(cached, read.begin());
    }
    content = std::move(read);
    if (version) *version = entry.version;
    return CKR_OK;
  });
}

CK_RV CFileCacheShm::Changed(FileCacheEntry& entry, size_t offset, ByteView data,
                             ByteView& changed) {
  const size_t capacity = entry.capacity, length = std::min<size_t>(entry.length, capacity);
  if (offset > capacity || data.size() > capacity - offset) return CKR_DEVICE_MEMORY;
  // What lies beyond the file's length has never been loaded.
  MutableByteView known;
  if (!entry.stale && offset < length) {
    RETURN_IF_FAILED(Content(entry, offset, length - offset, known));
  }
  changed = ChangedSpan(data, known);
  return CKR_OK;
}

CK_RV CFileCacheShm::MeasureWrite(CachedFile file, size_t offset, ByteView data, size_t& changed) {
  return WithEntry(file, [&](FileCacheEntry& entry) -> CK_RV {
    // Reading a file back costs less than moving it to another.
    if (entry.stale && IsShareable(entry)) RETURN_IF_FAILED(Reload(entry));
    ByteView span;
    RETURN_IF_FAILED(Changed(entry, offset, data, span));
    changed = span.size();
    return CKR_OK;
  });
}

CK_RV CFileCacheShm::Write(CachedFile file, size_t offset, ByteView data, FileVersion* version) {
  return WithEntry(file, [&](FileCacheEntry& entry) -> CK_RV {
    ByteView changed;
    RETURN_IF_FAILED(Changed(entry, offset, data, changed));
    if (changed.empty()) return CKR_OK;

    BeginChange();
    const size_t start = offset + (changed.data() - data.data());
    if (const CK_RV failure = token_.UpdateBinary(file.fileId, start, changed)) {
      entry.stale = true;
      Touch(entry, nullptr);
      return failure;
    }
    Touch(entry, version);
    // The card has it; a copy that cannot be kept makes the next user rebuild the cache.
    (void)Store(entry, start, changed);
    return CKR_OK;
  });
}

// The record is overwritten only where the card holds what the cache says it does: a cache that
// was misled must not make a write land on a record that it believes free. A write whose answer
// was lost may have happened, so a failure is checked against the card.
CK_RV CFileCacheShm::WriteRecordToCard(size_t position, const CardFileIndexRecord& record) {
  const size_t offset = position * sizeof record;
  const CardFileIndexRecord cached = shared_->entries[position].Record();
  BeginChange();
  bool replaced = false;
  const CK_RV result =
      token_.ReplaceBinary(kIndexFileId, offset, BytesOf(cached), BytesOf(record), replaced);
  if (result == CKR_OK && !replaced) {
    (void)Rebuild();  // Whatever it finds, the change is not made.
    return CKR_DEVICE_ERROR;
  }
  if (result == CKR_OK) return CKR_OK;
  CardFileIndexRecord onCard;
  const bool read = token_.ReadBinary(kIndexFileId, offset, MemoryOf(onCard)) == CKR_OK;
  if (read && onCard == record) return CKR_OK;
  if (!read || onCard != shared_->entries[position].Record()) trusted_ = false;
  return result;
}

CK_RV CFileCacheShm::WriteRecord(size_t position, const CardFileIndexRecord& record,
                                 FileVersion* version) {
  if (position >= kIndexRecordCount) return CKR_ARGUMENTS_BAD;
  return Attached([&]() -> CK_RV {
    RETURN_IF_FAILED(WriteRecordToCard(position, record));
    FileCacheEntry& entry = shared_->entries[position];
    entry.SetRecord(record);
    if (record.HasCardFile()) Touch(entry, version);
    return CKR_OK;
  });
}

CK_RV CFileCacheShm::CreateFile(size_t position, const CardFileIndexRecord& record,
                                ByteView content, FileVersion* version) {
  if (position >= kIndexRecordCount || !record.HasCardFile()) return CKR_ARGUMENTS_BAD;
  return Attached([&]() -> CK_RV {
    if (shared_->FindEntry(record.fileId)) return kAlreadyExists;
    const FileCacheEntry old = shared_->entries[position];
    BeginChange();
    FileCacheEntry entry{.block = shared_->Heap().Alloc(record.allocated)};
    if (entry.block == 0) return CKR_HOST_MEMORY;
    ScopeExit freeBlock([&] { shared_->Heap().Free(entry.block); });

    const auto [read, write, remove] = AccessWordToCardAcl(record.access);
    // A CREATE FILE whose answer was lost may have made the file.
    ScopeExit deleteNewFile([&] {
      // While nobody knows which of two files the record names, both must stay.
      if (trusted_ || !old.Record().HasCardFile()) (void)token_.DeleteFile(record.fileId);
    });
    RETURN_IF_FAILED(token_.CreateFile(record.fileId, record.allocated, read, write, remove));
    if (!content.empty()) RETURN_IF_FAILED(token_.UpdateBinary(record.fileId, 0, content));
    RETURN_IF_FAILED(WriteRecordToCard(position, record));
    deleteNewFile.Dismiss();
    freeBlock.Dismiss();

    entry.SetRecord(record);
    entry.stale = content.empty() || !IsReadableWithoutPin(record.access);
    Touch(entry, version);
    shared_->entries[position] = entry;
    Discard(old);
    // A copy that cannot be kept makes the next user rebuild the cache.
    (void)Store(entry, 0, content);
    return CKR_OK;
  });
}

CK_RV CFileCacheShm::FreeRecord(CachedFile file) {
  return WithEntry(file, [&](FileCacheEntry& entry) -> CK_RV {
    RETURN_IF_FAILED(WriteRecordToCard(&entry - shared_->entries.data(), {}));
    Discard(entry);
    entry = {};
    return CKR_OK;
  });
}

CK_RV CFileCacheShm::ReadIndex(CardFileIndex& index) {
  return Attached([&] {
    std::ranges::transform(shared_->entries, index.begin(), &FileCacheEntry::Record);
    return CKR_OK;
  });
}

CK_RV CFileCacheShm::ReadVersionedIndex(CardFileIndex& index, FileIndexVersions& versions) {
  return Attached([&] {
    std::ranges::transform(shared_->entries, index.begin(), &FileCacheEntry::Record);
    std::ranges::transform(shared_->entries, versions.begin(), [](const FileCacheEntry& entry) {
      return entry.Record().HasCardFile() ? FileVersion{entry.version} : 0;
    });
    return CKR_OK;
  });
}

bool CFileCacheShm::IsModified(CachedFile file, FileVersion version) {
  bool differs = false;
  const CK_RV result = WithEntry(file, [&](FileCacheEntry& entry) {
    differs = entry.version != version;
    return CKR_OK;
  });
  return differs || result == kNotFound;
}

CK_RV CFileCacheShm::GetLength(CachedFile file, size_t& length) {
  return WithEntry(file, [&](FileCacheEntry& entry) {
    length = entry.length;
    return CKR_OK;
  });
}

CK_RV CFileCacheShm::Invalidate(CachedFile file) {
  return WithEntry(file, [&](FileCacheEntry& entry) {
    BeginChange();
    entry.stale = true;
    Touch(entry, nullptr);
    return CKR_OK;
  });
}

CK_RV CFileCacheShm::Reset() {
  return Locked([this] { return Rebuild(); });
}

}  // namespace zorv::tokmod
