#pragma once

#include <vector>

#include "tokmod/core/card/card_session.h"

namespace zorv::tokmod {

// What one UPDATE BINARY carries at least: the card's I/O size is a whole number of kilobytes, less
// the room that secure messaging takes.
inline constexpr size_t kSecureMessagingOverhead = 200;
inline constexpr size_t kSmallestWriteChunk = 1024 - kSecureMessagingOverhead;

// The file control parameters of CREATE FILE, in the order in which they are added.
class FileControl {
 public:
  FileControl& Size(uint16_t size) { return Number(0x80, size); }
  FileControl& Descriptor(uint8_t kind) { return Number(0x82, kind << 8); }
  FileControl& Id(FileId id) { return Number(0x83, id); }
  FileControl& Name(std::string_view name);
  FileControl& Proprietary(uint16_t value) { return Number(0x85, value); }
  FileControl& Access(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth);
  FileControl& Add(uint8_t tag, ByteView value);
  FileControl& Number(uint8_t tag, uint16_t value);

  Bytes Encode() const;

 private:
  ByteWriter objects_;
};

// The card's flat files; see IToken.
class CardFiles {
 public:
  explicit CardFiles(CardSession& session) : session_(session) {}

  [[nodiscard]] CK_RV SelectFile(FileId id);
  [[nodiscard]] CK_RV GetFileSize(FileId id, size_t& size);
  [[nodiscard]] CK_RV ReadBinary(FileId id, size_t offset, MutableByteView buffer);
  [[nodiscard]] CK_RV UpdateBinary(FileId id, size_t offset, ByteView data);
  [[nodiscard]] CK_RV ReplaceBinary(FileId id, size_t offset, ByteView expected, ByteView data,
                                    bool& replaced);
  [[nodiscard]] CK_RV CreateFile(FileId id, size_t size, uint8_t readAccess, uint8_t writeAccess,
                                 uint8_t deleteAccess);
  [[nodiscard]] CK_RV DeleteFile(FileId id);
  [[nodiscard]] CK_RV ListFileIds(std::vector<FileId>& ids);

  // A file of any kind. kFileExists when the id is taken: what holds it may be anybody's, and
  // stays.
  [[nodiscard]] CK_RV Create(const FileControl& control);

 private:
  CK_RV Select(FileId id, SecureBytes& answer);
  template <typename Step>
  CK_RV ForEachChunk(FileId id, size_t offset, size_t size, Step step);
  // The same in the file that is selected already.
  template <typename Step>
  CK_RV ForEachChunkHere(size_t offset, size_t size, Step step);
  CK_RV WriteChunks(size_t offset, ByteView data);

  CardSession& session_;
};

}  // namespace zorv::tokmod
