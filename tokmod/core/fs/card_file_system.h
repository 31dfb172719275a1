#pragma once

#include "tokmod/core/fs/file_cache.h"
#include "tokmod/core/fs/file_system.h"

namespace zorv::tokmod {

class IToken;

// Lays names over the card's flat files. It keeps no state: every operation starts from the index
// in the shared cache, and so sees what other processes have done.
class CFileSystemMk2 final : public IFileSystem {
 public:
  CFileSystemMk2(IFileCache& cache, IToken& token) : cache_(cache), token_(token) {}

  bool IsFileModified(FilePath path, FileVersion version) override;
  bool IsDirectoryModified(std::string_view directory) override;
  CK_RV CreateDirectory(std::string_view name, AccessWord access) override;
  CK_RV DeleteDirectory(std::string_view name) override;
  CK_RV EnumDirectory(std::string_view name, DirectoryListing& listing) override;
  CK_RV ListFileVersions(std::string_view directory, std::vector<VersionedFile>& files) override;
  CK_RV CreateFile(FilePath path, size_t length, size_t allocated, AccessWord access) override;
  CK_RV CreateFilled(FilePath path, ByteView content, AccessWord access,
                     FileVersion* version) override;
  CK_RV DeleteFile(FilePath path) override;
  CK_RV WriteFile(FilePath path, size_t offset, ByteView data, FileVersion* version) override;
  CK_RV ReadFile(FilePath path, SecureBytes& content, FileVersion* version) override;
  CK_RV RewriteFile(FilePath path, ByteView content, FileVersion* version) override;
  CK_RV GetFileSize(FilePath path, size_t& length) override;
  CK_RV GetAccessCondition(FilePath path, AccessWord& access) override;
  CK_RV ResetIndex(bool resetCache) override;
  CK_RV ReclaimUnnamedFiles(std::span<const uint16_t> onCard, bool& indexIsWhole) override;

 private:
  struct Located {
    size_t position = 0;
    CardFileIndexRecord record;
  };

  struct Index;

  CK_RV LoadIndex(std::string_view directory, Index& index, FileIndexVersions* versions = nullptr);
  CK_RV Locate(FilePath path, Located& file);
  CK_RV NewFile(FilePath path, size_t length, size_t allocated, AccessWord access, ByteView content,
                FileVersion* version);
  // Gives the file a card file of an id that nothing names, with `content`, and sweeps up the card
  // files that no record names. `noRoom` tells a card, an index or a cache without room.
  CK_RV GiveCardFile(Located file, ByteView content, FileVersion* version, bool* noRoom = nullptr);
  CK_RV WriteInPlace(Located file, ByteView content, bool committed, FileVersion* version);
  CK_RV DeleteUnnamedFiles(std::span<const uint16_t> onCard, bool* indexIsWhole = nullptr);

  IFileCache& cache_;
  IToken& token_;
};

}  // namespace zorv::tokmod
