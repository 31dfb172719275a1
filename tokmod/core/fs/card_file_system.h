#pragma once

#include "tokmod/core/fs/file_cache.h"
#include "tokmod/core/fs/file_system.h"
#include "tokmod/core/fs/journal_record.h"

namespace zorv::tokmod {

class IChangeJournal;
class IToken;

// Lays names over the card's flat files. It keeps no state: every operation starts from the index
// in the shared cache, and so sees what other processes have done.
class CFileSystemMk2 final : public IFileSystem {
 public:
  CFileSystemMk2(IFileCache& cache, IToken& token) : cache_(cache), token_(token) {}

  bool IsFileModified(FilePath path, FileVersion version) override;
  bool IsAnyFileModified(std::span<const FileAtVersion> files) override;
  bool IsDirectoryModified(std::string_view directory) override;
  CK_RV CreateDirectory(std::string_view name, AccessWord access) override;
  CK_RV DeleteDirectory(std::string_view name) override;
  CK_RV EnumDirectory(std::string_view name, DirectoryListing& listing) override;
  CK_RV ListFileVersions(std::string_view directory, std::vector<VersionedFile>& files,
                         std::span<FileAtVersion> others) override;
  CK_RV ListNamesInUse(std::vector<std::string>& names) override;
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
  CK_RV DescribeFile(FilePath path, JournalEntry& entry) override;

  // The journal that hears of every card file made or freed, except the journal's own. Not owned.
  void SetJournal(IChangeJournal* journal) { journal_ = journal; }

 private:
  struct Located {
    size_t position = 0;
    CardFileIndexRecord record;
    bool shared = false;  // Another record names its card file too.

    CachedFile Cached() const { return {position, record.fileId}; }
  };

  struct Index;

  CK_RV LoadIndex(std::string_view directory, Index& index, FileIndexVersions* versions = nullptr);
  CK_RV Locate(FilePath path, Located& file);
  CK_RV NewFile(FilePath path, size_t length, size_t allocated, AccessWord access, ByteView content,
                FileVersion* version);
  // Gives the file a card file, with `content`, of an id that neither the card nor any record
  // holds. `noRoom` tells a card, an index or a cache without room.
  CK_RV GiveCardFile(Located file, ByteView content, FileVersion* version, bool* noRoom = nullptr);
  CK_RV OverwriteInPlace(Located file, ByteView content, FileVersion* version);
  CK_RV WriteInPlace(Located file, ByteView content, bool committed, FileVersion* version);
  static JournalEntry EntryOf(const Located& file, JournalEntryKind kind);
  IChangeJournal* JournalFor(const CardFileIndexRecord& record) const;

  IFileCache& cache_;
  IToken& token_;
  IChangeJournal* journal_ = nullptr;
};

}  // namespace zorv::tokmod
