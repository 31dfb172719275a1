#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/secure_memory.h"
#include "base/win32.h"
#include "tokmod/core/base/result.h"
#include "tokmod/core/fs/file_index.h"

namespace zorv::tokmod {

struct JournalEntry;

// The root directory has the empty name; directories do not nest. Names are case-sensitive.
struct FilePath {
  std::string_view directory;  // At most 10 characters.
  std::string_view file;       // 1 to 12 characters.
  // Which index record of that name, by its position: once a damaged record is mended, two may
  // hold one name. Without one, the first.
  std::optional<size_t> record = {};

  bool operator==(const FilePath&) const = default;
};

struct DirectoryListing {
  std::vector<std::string> directories;
  std::vector<std::string> files;
};

// A file as the index named it at one moment. IsFileModified compares with its `version`.
struct VersionedFile {
  std::string name;
  FileVersion version = 0;
  size_t record = 0;  // Its record's position in the index.
};

// A file and the version at which its content was last read.
struct FileAtVersion {
  FilePath path;
  FileVersion version = 0;
};

// Named files and directories on the card. Callers hold the slot lock.
//
// Besides the card's own failures: CKR_ARGUMENTS_BAD for a name or size out of range,
// kDirectoryNotFound, kFileNotFound, and CKR_DEVICE_MEMORY when the card or the index
// is full. A write that changes nothing reports version 0.
class IFileSystem {
 public:
  virtual ~IFileSystem() = default;

  // A missing file counts as modified; an unreadable index does not.
  virtual bool IsFileModified(FilePath path, FileVersion version) = 0;
  // Whether any of them is modified, in one look at the index: cheaper than IsFileModified for
  // each.
  virtual bool IsAnyFileModified(std::span<const FileAtVersion> files) {
    return std::ranges::any_of(
        files, [&](const FileAtVersion& file) { return IsFileModified(file.path, file.version); });
  }
  // Directories have no versions: true whenever the index can be read.
  virtual bool IsDirectoryModified(std::string_view directory) = 0;

  // kDirectoryExists when a directory or any file has that name.
  [[nodiscard]] virtual CK_RV CreateDirectory(std::string_view name, AccessWord access) = 0;
  // kDirectoryNotEmpty while it holds files.
  [[nodiscard]] virtual CK_RV DeleteDirectory(std::string_view name) = 0;
  // Appends to the listing.
  [[nodiscard]] virtual CK_RV EnumDirectory(std::string_view name, DirectoryListing& listing) = 0;
  // Every file name that an index record holds, in any directory, whether or not the record makes
  // sense: a new file under one of them would meet its namesake once a damaged record is mended.
  // Appends.
  [[nodiscard]] virtual CK_RV ListNamesInUse(std::vector<std::string>& /*names*/) { return CKR_OK; }
  // The files of a directory with their versions, in one look at the index: cheaper than
  // IsFileModified for each of many files. Appends. The same look sets the version of each of
  // `others`: 0 for a file that is missing or has no content.
  [[nodiscard]] virtual CK_RV ListFileVersions(std::string_view directory,
                                               std::vector<VersionedFile>& files,
                                               std::span<FileAtVersion> others = {}) = 0;

  // kFileExists when the name is taken.
  [[nodiscard]] virtual CK_RV CreateFile(FilePath path, size_t length, size_t allocated,
                                         AccessWord access) = 0;
  // The file and its content at once: no record names the file before its content is written.
  [[nodiscard]] virtual CK_RV CreateFilled(FilePath path, ByteView content, AccessWord access,
                                           FileVersion* version) {
    RETURN_IF_FAILED(CreateFile(path, content.size(), content.size(), access));
    return WriteFile(path, 0, content, version);
  }
  // The record goes first, then the card file (see docs/architecture.md for a cut in between).
  [[nodiscard]] virtual CK_RV DeleteFile(FilePath path) = 0;
  // Writes within the file's allocation and leaves its length alone.
  [[nodiscard]] virtual CK_RV WriteFile(FilePath path, size_t offset, ByteView data,
                                        FileVersion* version = nullptr) = 0;
  [[nodiscard]] virtual CK_RV ReadFile(FilePath path, SecureBytes& content,
                                       FileVersion* version = nullptr) = 0;
  // Replaces content and length; in place only a change that takes one command, or where the card
  // has no room for a copy. What a cut leaves: "How a change becomes durable" in
  // docs/architecture.md.
  [[nodiscard]] virtual CK_RV RewriteFile(FilePath path, ByteView content,
                                          FileVersion* version = nullptr) = 0;
  [[nodiscard]] virtual CK_RV GetFileSize(FilePath path, size_t& length) = 0;
  // An empty file name asks about the directory.
  [[nodiscard]] virtual CK_RV GetAccessCondition(FilePath path, AccessWord& access) = 0;

  // With `resetCache`, every process forgets what it had cached of this card.
  [[nodiscard]] virtual CK_RV ResetIndex(bool /*resetCache*/) { return CKR_OK; }

  // The record of a file that has a card file, as a journal names what a change takes away.
  [[nodiscard]] virtual CK_RV DescribeFile(FilePath /*path*/, JournalEntry& /*entry*/) {
    return kNotSupported;
  }
};

}  // namespace zorv::tokmod
