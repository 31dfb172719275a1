#pragma once

#include <span>

#include "base/secure_memory.h"
#include "tokmod/core/base/result.h"
#include "tokmod/core/fs/file_index.h"

namespace zorv::tokmod {

// A card file as one index record names it. Once a record is damaged, two records may name one
// card file: each has its own length and access word, and its own entry.
struct CachedFile {
  size_t position = 0;  // Of the record in the index.
  uint16_t fileId = 0;
};

// The card's index and file contents, written through to the card. Each operation leaves the index
// and the files consistent. kNotFound for a file that its record does not name, CKR_CANT_LOCK
// when the cache is out of reach, CKR_HOST_MEMORY when it is full. `version` may be null, and is
// left alone when nothing changed.
class IFileCache {
 public:
  virtual ~IFileCache() = default;

  [[nodiscard]] virtual CK_RV ReadIndex(CardFileIndex& index) = 0;
  // The index, and beside each record its file's version (0 for a record without a card file).
  [[nodiscard]] virtual CK_RV ReadVersionedIndex(CardFileIndex& index,
                                                 FileIndexVersions& versions) = 0;

  // For a change that needs no card file made or deleted. The bytes that a longer length takes in
  // must have been written before.
  [[nodiscard]] virtual CK_RV WriteRecord(size_t position, const CardFileIndexRecord& record,
                                          FileVersion* version) = 0;

  // Makes the record's card file, writes `content` (empty, or all of it) and then the record, which
  // is the commit point. A card file that the position named until then stays on the card, for the
  // caller to delete.
  [[nodiscard]] virtual CK_RV CreateFile(size_t position, const CardFileIndexRecord& record,
                                         ByteView content, FileVersion* version) = 0;

  // Frees the record of the file, whose card file stays on the card for the caller to delete.
  [[nodiscard]] virtual CK_RV FreeRecord(CachedFile file) = 0;

  virtual bool IsModified(CachedFile file, FileVersion version) = 0;
  [[nodiscard]] virtual CK_RV GetLength(CachedFile file, size_t& length) = 0;

  // Sends only the span that differs. CKR_DEVICE_MEMORY beyond the file's allocation. The entries
  // of other records that name the card file do not see it: the file system writes no such file.
  [[nodiscard]] virtual CK_RV Write(CachedFile file, size_t offset, ByteView data,
                                    FileVersion* version) = 0;
  // How many bytes that Write would send: all of `data` where the cache cannot know the card's. A
  // file that anyone may read is read back for it when the cache has lost track of it.
  [[nodiscard]] virtual CK_RV MeasureWrite(CachedFile file, size_t offset, ByteView data,
                                           size_t& changed) = 0;
  [[nodiscard]] virtual CK_RV Read(CachedFile file, SecureBytes& content, FileVersion* version) = 0;

  // For a file that was changed behind the cache's back.
  [[nodiscard]] virtual CK_RV Invalidate(CachedFile file) = 0;
  // Forgets everything, also when the index cannot be read again.
  [[nodiscard]] virtual CK_RV Reset() = 0;
};

}  // namespace zorv::tokmod
