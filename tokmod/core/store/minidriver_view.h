#pragma once

#include "tokmod/core/fs/file_system.h"
#include "tokmod/core/store/container_manager.h"

namespace zorv::tokmod {

class IToken;

// The card's files in the layout that a minidriver's host expects. "cardcf" and "cardapps" come
// from memory, the certificate files mscp/kscNN and mscp/kxcNN are the containers' certificate
// objects, and every access word is canonical. The rest is the card's file system.
class FsMinidriver final : public IFileSystem {
 public:
  FsMinidriver(IFileSystem& card, IContainerManager& containers, IToken& token)
      : card_(card), containers_(containers), token_(token) {}

  bool IsFileModified(FilePath path, FileVersion version) override;
  bool IsDirectoryModified(std::string_view directory) override;
  // Only what the card holds, as IsFileModified knows only that.
  CK_RV ListFileVersions(std::string_view directory, std::vector<VersionedFile>& files,
                         std::span<FileAtVersion> others) override;
  CK_RV CreateDirectory(std::string_view name, AccessWord access) override;
  CK_RV DeleteDirectory(std::string_view name) override;
  CK_RV EnumDirectory(std::string_view name, DirectoryListing& listing) override;
  CK_RV CreateFile(FilePath path, size_t length, size_t allocated, AccessWord access) override;
  CK_RV DeleteFile(FilePath path) override;
  CK_RV WriteFile(FilePath path, size_t offset, ByteView data, FileVersion* version) override;
  CK_RV ReadFile(FilePath path, SecureBytes& content, FileVersion* version) override;
  CK_RV RewriteFile(FilePath path, ByteView content, FileVersion* version) override;
  CK_RV GetFileSize(FilePath path, size_t& length) override;
  CK_RV GetAccessCondition(FilePath path, AccessWord& access) override;

 private:
  ObjPtr CertificateAt(FilePath path) const;
  CK_RV WriteCertificate(FilePath path, KeyLocation location, ByteView content);
  bool StoreAsObject(KeyLocation location, ByteView der);
  CK_RV StoreAsFile(FilePath path, ByteView content);

  IFileSystem& card_;
  IContainerManager& containers_;
  IToken& token_;
};

}  // namespace zorv::tokmod
