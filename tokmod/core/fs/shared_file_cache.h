#pragma once

#include <functional>
#include <string>

#include "tokmod/core/fs/file_cache.h"
#include "tokmod/core/fs/file_cache_layout.h"
#include "tokmod/core/platform/shared_block.h"

namespace zorv::tokmod {

class IToken;

// The file cache that all processes share for one card in one reader. Every operation takes the
// token's lock and then the block's, checks the block, and rebuilds it from the card when it is
// new, damaged or half changed. Content that needs a PIN to read is never put into it.
class CFileCacheShm final : public IFileCache {
 public:
  CFileCacheShm(IToken& token, const std::wstring& tokenName);

  CK_RV ReadIndex(CardFileIndex& index) override;
  CK_RV ReadVersionedIndex(CardFileIndex& index, FileIndexVersions& versions) override;
  CK_RV WriteRecord(size_t position, const CardFileIndexRecord& record,
                    FileVersion* version) override;
  CK_RV CreateFile(size_t position, const CardFileIndexRecord& record, ByteView content,
                   FileVersion* version) override;
  CK_RV FreeRecord(CachedFile file) override;
  bool IsModified(CachedFile file, FileVersion version) override;
  CK_RV GetLength(CachedFile file, size_t& length) override;
  CK_RV Write(CachedFile file, size_t offset, ByteView data, FileVersion* version) override;
  CK_RV MeasureWrite(CachedFile file, size_t offset, ByteView data, size_t& changed) override;
  CK_RV Read(CachedFile file, SecureBytes& content, FileVersion* version) override;
  CK_RV Invalidate(CachedFile file) override;
  CK_RV Reset() override;

 private:
  CK_RV Locked(const std::function<CK_RV()>& work);
  CK_RV Attached(const std::function<CK_RV()>& work);
  CK_RV WithEntry(CachedFile file, const std::function<CK_RV(FileCacheEntry&)>& work);
  void BeginChange();
  CK_RV Rebuild();

  CK_RV Content(const FileCacheEntry& entry, size_t offset, size_t size, MutableByteView& bytes);
  CK_RV Store(const FileCacheEntry& entry, size_t offset, ByteView data);
  CK_RV Reload(FileCacheEntry& entry);
  // The part of `data` that Write must send.
  CK_RV Changed(FileCacheEntry& entry, size_t offset, ByteView data, ByteView& changed);
  CK_RV WriteRecordToCard(size_t position, const CardFileIndexRecord& record);
  void Touch(FileCacheEntry& entry, FileVersion* version);
  // Whether the card file's content may lie in shared memory: no record that names it needs a PIN
  // to read it.
  bool IsShareable(const FileCacheEntry& entry) const;
  void Discard(const FileCacheEntry& entry);

  IToken& token_;
  SharedBlock block_;

  // Of the operation in progress. The card commands that it sends must not come back here.
  FileCacheLayout* shared_ = nullptr;
  bool changed_ = false;
  bool trusted_ = false;  // Cleared when the block may no longer agree with the card.
};

}  // namespace zorv::tokmod
