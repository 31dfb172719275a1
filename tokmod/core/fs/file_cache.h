#pragma once

#include <span>

#include "base/secure_memory.h"
#include "tokmod/core/base/result.h"
#include "tokmod/core/fs/file_index.h"

namespace zorv::tokmod {

// The card's index and file contents, written through to the card. Each operation leaves the index
// and the files consistent. kNotFound for a file id that the index does not hold, CKR_CANT_LOCK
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
  [[nodiscard]] virtual CK_RV FreeRecord(uint16_t fileId) = 0;

  virtual bool IsModified(uint16_t fileId, FileVersion version) = 0;
  [[nodiscard]] virtual CK_RV GetLength(uint16_t fileId, size_t& length) = 0;

  // Sends only the span that differs. CKR_DEVICE_MEMORY beyond the file's allocation.
  [[nodiscard]] virtual CK_RV Write(uint16_t fileId, size_t offset, ByteView data,
                                    FileVersion* version) = 0;
  // How many bytes that Write would send: all of `data` where the cache cannot know the card's. A
  // file that anyone may read is read back for it when the cache has lost track of it.
  [[nodiscard]] virtual CK_RV MeasureWrite(uint16_t fileId, size_t offset, ByteView data,
                                           size_t& changed) = 0;
  [[nodiscard]] virtual CK_RV Read(uint16_t fileId, SecureBytes& content, FileVersion* version) = 0;

  // For a file that was changed behind the cache's back.
  [[nodiscard]] virtual CK_RV Invalidate(uint16_t fileId) = 0;
  // Forgets everything, also when the index cannot be read again.
  [[nodiscard]] virtual CK_RV Reset() = 0;
};

}  // namespace zorv::tokmod
