#include "tokmod/core/store/minidriver_view.h"

#include <mbedtls/sha1.h>

#include <algorithm>
#include <array>

#include "base/byte_writer.h"
#include "base/hex.h"
#include "tokmod/core/card/token.h"
#include "tokmod/core/objects/certificate.h"
#include "tokmod/core/platform/thread_mutex.h"
#include "tokmod/core/store/container_files.h"

namespace zorv::tokmod {
namespace {

using enum AccessCondition;

constexpr std::string_view kCertificateDirectory = "mscp";
constexpr FilePath kCacheFile = {"", "cardcf"};
constexpr FilePath kApplicationsFile = {"", "cardapps"};
constexpr std::string_view kApplications{"mscp\0\0\0\0", 8};

// One for all tokens of the process. Every read shows new freshness counts, so that the host
// trusts nothing that it has cached: the other interfaces change the card without telling it. A
// write replaces only the bytes that it covers.
class CacheFile {
 public:
  static constexpr size_t kSize = 6;

  SecureBytes Read() {
    const ThreadMutexHolder hold(mutex_);
    bytes_[1] = 1;
    for (const size_t counter : {2, 4}) {
      const uint16_t raised = (bytes_[counter] | bytes_[counter + 1] << 8) + 1;
      bytes_[counter] = raised & 0xFF;
      bytes_[counter + 1] = raised >> 8;
    }
    return ToSecureBytes(ByteView(bytes_).first(kSize));
  }

  void Write(ByteView data) {
    const ThreadMutexHolder hold(mutex_);
    std::ranges::copy(data.first(std::min(data.size(), bytes_.size())), bytes_.begin());
  }

 private:
  ThreadMutex mutex_;
  std::array<uint8_t, 1028> bytes_{};
} cacheFile;

constexpr std::string_view kCertificatePrefixes[] = {"ksc", "kxc"};  // By key slot.

std::optional<KeyLocation> ParseCertificatePath(FilePath path) {
  if (path.directory != kCertificateDirectory || path.file.size() != 5) return std::nullopt;
  const auto id = HexToBytes(path.file.substr(3));
  for (KeySlot slot : kKeySlots) {
    if (id && path.file.starts_with(kCertificatePrefixes[slot])) return KeyLocation{(*id)[0], slot};
  }
  return std::nullopt;
}

std::string CertificateFileName(KeyLocation location) {
  constexpr char kDigits[] = "0123456789abcdef";
  return std::string(kCertificatePrefixes[location.slot]) + kDigits[location.id >> 4 & 0xF] +
         kDigits[location.id & 0xF];
}

AccessWord Canonical(AccessWord word) { return ConditionToAccessWord(AccessWordToCondition(word)); }

void TrimContainerMap(SecureBytes& map) {
  size_t used = map.size() - map.size() % kContainerMapRecordSize;
  while (used > 0 && map[used - 1] == 0) --used;
  const size_t records = (used + kContainerMapRecordSize - 1) / kContainerMapRecordSize;
  map.resize(records * kContainerMapRecordSize);
}

}  // namespace

ObjPtr FsMinidriver::CertificateAt(FilePath path) const {
  const auto location = ParseCertificatePath(path);
  return location ? containers_.GetObject(*location, kCertificateIndex) : nullptr;
}

bool FsMinidriver::IsFileModified(FilePath path, FileVersion version) {
  return card_.IsFileModified(path, version);
}

bool FsMinidriver::IsDirectoryModified(std::string_view directory) {
  return card_.IsDirectoryModified(directory);
}

CK_RV FsMinidriver::ListFileVersions(std::string_view directory, std::vector<VersionedFile>& files,
                                     std::span<FileAtVersion> others) {
  return card_.ListFileVersions(directory, files, others);
}

CK_RV FsMinidriver::CreateDirectory(std::string_view name, AccessWord access) {
  return card_.CreateDirectory(name, Canonical(access));
}

CK_RV FsMinidriver::DeleteDirectory(std::string_view name) { return card_.DeleteDirectory(name); }

CK_RV FsMinidriver::EnumDirectory(std::string_view name, DirectoryListing& listing) {
  if (name == kCertificateDirectory) {
    for (ContainerId id : containers_.ListContainers()) {
      for (KeySlot slot : kKeySlots) {
        if (!containers_.GetObject({id, slot}, kCertificateIndex)) continue;
        listing.files.push_back(CertificateFileName({id, slot}));
      }
    }
  }
  DirectoryListing onCard;
  RETURN_IF_FAILED(card_.EnumDirectory(name, onCard));
  for (const std::string& directory : onCard.directories) listing.directories.push_back(directory);
  for (const std::string& file : onCard.files) {
    if (!CertificateAt({name, file})) listing.files.push_back(file);
  }
  if (name.empty()) {
    listing.files.emplace_back(kCacheFile.file);
    listing.files.emplace_back(kApplicationsFile.file);
  }
  return CKR_OK;
}

CK_RV FsMinidriver::CreateFile(FilePath path, size_t length, size_t allocated, AccessWord access) {
  if (path == kCacheFile || path == kApplicationsFile) return kAlreadyExists;
  if (ParseCertificatePath(path)) {
    // For a moment the card holds both this file and the object that takes its place.
    constexpr size_t kObjectOverhead = 320;
    CK_ULONG freeBytes = 0;
    if (token_.GetFreeMemory(freeBytes) != CKR_OK || freeBytes < 2 * length + kObjectOverhead) {
      return CKR_DEVICE_MEMORY;
    }
  }
  return card_.CreateFile(path, length, allocated, Canonical(access));
}

CK_RV FsMinidriver::DeleteFile(FilePath path) {
  const ObjPtr certificate = CertificateAt(path);
  if (certificate) RETURN_IF_FAILED(containers_.DetachObject(certificate, true));
  const CK_RV result = card_.DeleteFile(path);
  return certificate && IsMissingFile(result) ? CKR_OK : result;
}

CK_RV FsMinidriver::WriteFile(FilePath path, size_t offset, ByteView data, FileVersion* version) {
  if (offset == 0 && (path == kCacheFile || ParseCertificatePath(path))) {
    return RewriteFile(path, data, version);
  }
  return card_.WriteFile(path, offset, data, version);
}

CK_RV FsMinidriver::RewriteFile(FilePath path, ByteView content, FileVersion* version) {
  if (version) *version = 0;
  if (const auto location = ParseCertificatePath(path)) {
    return WriteCertificate(path, *location, content);
  }
  if (path != kCacheFile) return card_.RewriteFile(path, content, version);
  cacheFile.Write(content);
  return CKR_OK;
}

CK_RV FsMinidriver::WriteCertificate(FilePath path, KeyLocation location, ByteView content) {
  const ObjPtr old = CertificateAt(path);
  if (StoreAsObject(location, content)) {
    (void)card_.DeleteFile(path);  // If it stays, the object hides it.
  } else {
    RETURN_IF_FAILED(StoreAsFile(path, content));
  }
  return old ? containers_.DetachObject(old, false) : CKR_OK;
}

bool FsMinidriver::StoreAsObject(KeyLocation location, ByteView der) {
  const ObjPtr certificate = CertToTemplate(der, true);
  if (!certificate) return false;
  std::array<uint8_t, 20> id;
  if (Bytes modulus; GetCertRsaModulus(der, modulus) == CKR_OK &&
                     mbedtls_sha1_ret(modulus.data(), modulus.size(), id.data()) == 0) {
    certificate->SetAttribute(CKA_ID, id);
  }
  return containers_.AttachObjects({certificate}, location) == CKR_OK;
}

CK_RV FsMinidriver::StoreAsFile(FilePath path, ByteView content) {
  const CK_RV result = card_.RewriteFile(path, content);
  if (!IsMissingFile(result) || !CertificateAt(path)) return result;
  RETURN_IF_FAILED(card_.CreateFile(path, 0, 0, ConditionToAccessWord(EveryoneReadUserWrite)));
  return card_.RewriteFile(path, content);
}

CK_RV FsMinidriver::ReadFile(FilePath path, SecureBytes& content, FileVersion* version) {
  if (version) *version = 0;
  if (const ObjPtr certificate = CertificateAt(path)) {
    content = ToSecureBytes(certificate->Value(CKA_VALUE));
  } else if (path == kCacheFile) {
    content = cacheFile.Read();
  } else if (path == kApplicationsFile) {
    content = ToSecureBytes(AsBytes(kApplications));
  } else {
    RETURN_IF_FAILED(card_.ReadFile(path, content, version));
    if (path == kContainerMapFile) TrimContainerMap(content);
  }
  return CKR_OK;
}

CK_RV FsMinidriver::GetFileSize(FilePath path, size_t& length) {
  if (const ObjPtr certificate = CertificateAt(path)) {
    length = certificate->Value(CKA_VALUE).size();
  } else if (path == kCacheFile) {
    length = CacheFile::kSize;
  } else if (path == kApplicationsFile) {
    length = kApplications.size();
  } else {
    return card_.GetFileSize(path, length);
  }
  return CKR_OK;
}

CK_RV FsMinidriver::GetAccessCondition(FilePath path, AccessWord& access) {
  const bool isStandardDirectory = path == FilePath{} || path == FilePath{kCertificateDirectory};
  if (isStandardDirectory || path == kCacheFile || CertificateAt(path)) {
    access = ConditionToAccessWord(EveryoneReadUserWrite);
  } else if (path == kApplicationsFile) {
    access = ConditionToAccessWord(EveryoneReadAdminWrite);
  } else {
    RETURN_IF_FAILED(card_.GetAccessCondition(path, access));
    access = Canonical(access);
  }
  return CKR_OK;
}

}  // namespace zorv::tokmod
