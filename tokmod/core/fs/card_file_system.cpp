#include "tokmod/core/fs/card_file_system.h"

#include <optional>

#include "base/text.h"
#include "tokmod/core/card/token.h"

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

template <typename Predicate>
std::optional<size_t> Find(const CardFileIndex& index, Predicate matches) {
  const auto found = std::ranges::find_if(index, matches);
  if (found == index.end()) return std::nullopt;
  return found - index.begin();
}

std::optional<size_t> FindId(const CardFileIndex& index, uint16_t fileId) {
  return Find(index, [&](const Record& record) { return record.fileId == fileId; });
}

std::optional<size_t> FindDirectory(const CardFileIndex& index, std::string_view name) {
  return Find(index, [&](const Record& record) {
    return record.fileId == kDirectoryId && PathOf(record).directory == name;
  });
}

std::optional<size_t> FindFile(const CardFileIndex& index, FilePath path) {
  return Find(index,
              [&](const Record& record) { return record.IsFile() && PathOf(record) == path; });
}

void ResetVersion(FileVersion* version) {
  if (version) *version = 0;
}

}  // namespace

CK_RV CFileSystemMk2::LoadIndex(std::string_view directory, CardFileIndex& index,
                                FileIndexVersions* versions) {
  if (!IsDirectoryName(directory)) return CKR_ARGUMENTS_BAD;
  RETURN_IF_FAILED(versions ? cache_.ReadVersionedIndex(index, *versions)
                            : cache_.ReadIndex(index));
  if (!directory.empty() && !FindDirectory(index, directory)) return kDirectoryNotFound;
  return CKR_OK;
}

CK_RV CFileSystemMk2::Locate(FilePath path, Located& file) {
  if (!IsFileName(path.file)) return CKR_ARGUMENTS_BAD;
  CardFileIndex index;
  RETURN_IF_FAILED(LoadIndex(path.directory, index));
  const auto position = FindFile(index, path);
  if (!position) return kFileNotFound;
  file = {*position, index[*position]};
  return CKR_OK;
}

CK_RV CFileSystemMk2::AllocFID(uint16_t& fileId) {
  CardFileIndex index;
  RETURN_IF_FAILED(cache_.ReadIndex(index));
  // The card's list only adds files that no record names, and creating a file replaces those.
  std::vector<uint16_t> onCard;
  if (token_.ListFileIds(onCard) != CKR_OK) onCard.clear();
  for (fileId = kFirstFileId; fileId < kEndOfFileIds; fileId += kFileIdStep) {
    if (!FindId(index, fileId) && std::ranges::count(onCard, fileId) == 0) return CKR_OK;
  }
  return CKR_GENERAL_ERROR;
}

CK_RV CFileSystemMk2::GiveCardFile(Located file, ByteView content, FileVersion* version) {
  uint16_t fileId = 0;
  RETURN_IF_FAILED(AllocFID(fileId));
  file.record.fileId = fileId;
  return cache_.CreateFile(file.position, file.record, content, version);
}

bool CFileSystemMk2::IsFileModified(FilePath path, FileVersion version) {
  Located file;
  const CK_RV result = Locate(path, file);
  if (result != CKR_OK) return IsMissingFile(result);
  return file.record.HasCardFile() ? cache_.IsModified(file.record.fileId, version) : version != 0;
}

bool CFileSystemMk2::IsDirectoryModified(std::string_view directory) {
  CardFileIndex index;
  return IsDirectoryName(directory) && cache_.ReadIndex(index) == CKR_OK;
}

CK_RV CFileSystemMk2::CreateDirectory(std::string_view name, AccessWord access) {
  if (name.empty() || !IsDirectoryName(name)) return CKR_ARGUMENTS_BAD;
  CardFileIndex index;
  RETURN_IF_FAILED(cache_.ReadIndex(index));
  const auto isNamesake = [&](const Record& r) { return r.IsFile() && PathOf(r).file == name; };
  if (FindDirectory(index, name) || Find(index, isNamesake)) return kDirectoryExists;
  const auto position = FindId(index, kFreeRecordId);
  if (!position) return CKR_DEVICE_MEMORY;
  return cache_.WriteRecord(*position, NewRecord(kDirectoryId, {name, ""}, access), nullptr);
}

CK_RV CFileSystemMk2::DeleteDirectory(std::string_view name) {
  if (name.empty()) return CKR_ARGUMENTS_BAD;
  CardFileIndex index;
  RETURN_IF_FAILED(LoadIndex(name, index));
  const auto isInside = [&](const Record& r) { return r.IsFile() && PathOf(r).directory == name; };
  if (Find(index, isInside)) return kDirectoryNotEmpty;
  return cache_.WriteRecord(*FindDirectory(index, name), {}, nullptr);
}

CK_RV CFileSystemMk2::EnumDirectory(std::string_view name, DirectoryListing& listing) {
  CardFileIndex index;
  RETURN_IF_FAILED(LoadIndex(name, index));
  for (const Record& record : index) {
    const FilePath path = PathOf(record);
    if (record.fileId == kDirectoryId && name.empty()) {
      listing.directories.emplace_back(path.directory);
    } else if (record.IsFile() && path.directory == name && !path.file.empty()) {
      listing.files.emplace_back(path.file);
    }
  }
  return CKR_OK;
}

CK_RV CFileSystemMk2::ListFileVersions(std::string_view directory,
                                       std::vector<VersionedFile>& files) {
  CardFileIndex index;
  FileIndexVersions versions;
  RETURN_IF_FAILED(LoadIndex(directory, index, &versions));
  for (size_t i = 0; i < index.size(); ++i) {
    const FilePath path = PathOf(index[i]);
    if (index[i].IsFile() && path.directory == directory && !path.file.empty())
      files.push_back({std::string(path.file), versions[i]});
  }
  return CKR_OK;
}

CK_RV CFileSystemMk2::CreateFile(FilePath path, size_t length, size_t allocated,
                                 AccessWord access) {
  if (!IsFileName(path.file) || length > allocated || allocated > kMaxFileSize) {
    return CKR_ARGUMENTS_BAD;
  }
  CardFileIndex index;
  const CK_RV loaded = LoadIndex(path.directory, index);
  if (FindDirectory(index, path.file)) return kFileExists;
  RETURN_IF_FAILED(loaded);
  if (FindFile(index, path)) return kFileExists;
  const auto position = FindId(index, kFreeRecordId);
  if (!position) return CKR_DEVICE_MEMORY;

  Record record = NewRecord(kEmptyFileId, path, access);
  if (allocated == 0) return cache_.WriteRecord(*position, record, nullptr);
  record.length = length;
  record.allocated = allocated;
  return GiveCardFile({*position, record}, {}, nullptr);
}

CK_RV CFileSystemMk2::DeleteFile(FilePath path) {
  Located file;
  RETURN_IF_FAILED(Locate(path, file));
  if (file.record.HasCardFile()) return cache_.DeleteFile(file.record.fileId);
  return cache_.WriteRecord(file.position, {}, nullptr);
}

CK_RV CFileSystemMk2::WriteFile(FilePath path, size_t offset, ByteView data, FileVersion* version) {
  ResetVersion(version);
  Located file;
  RETURN_IF_FAILED(Locate(path, file));
  if (!file.record.HasCardFile()) return offset == 0 && data.empty() ? CKR_OK : CKR_DEVICE_MEMORY;
  return cache_.Write(file.record.fileId, offset, data, version);
}

CK_RV CFileSystemMk2::ReadFile(FilePath path, SecureBytes& content, FileVersion* version) {
  ResetVersion(version);
  Located file;
  RETURN_IF_FAILED(Locate(path, file));
  content.clear();
  return file.record.HasCardFile() ? cache_.Read(file.record.fileId, content, version) : CKR_OK;
}

CK_RV CFileSystemMk2::RewriteFile(FilePath path, ByteView content, FileVersion* version) {
  ResetVersion(version);
  if (content.size() > kMaxFileSize) return CKR_ARGUMENTS_BAD;
  Located file;
  RETURN_IF_FAILED(Locate(path, file));
  const bool sameLength = file.record.length == content.size();
  file.record.length = content.size();
  if (content.size() > file.record.allocated) {
    file.record.allocated = content.size();
    return GiveCardFile(file, content, version);
  }
  if (!content.empty()) RETURN_IF_FAILED(cache_.Write(file.record.fileId, 0, content, version));
  return sameLength ? CKR_OK : cache_.WriteRecord(file.position, file.record, version);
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
    CardFileIndex index;
    RETURN_IF_FAILED(LoadIndex(path.directory, index));
    if (const auto position = FindDirectory(index, path.directory)) found.record = index[*position];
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
