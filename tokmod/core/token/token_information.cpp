#include "tokmod/core/token/token_information.h"

#include <algorithm>

#include "tokmod/core/base/identity_strings.h"
#include "tokmod/core/base/string_helpers.h"
#include "tokmod/core/card/card_queries.h"

namespace zorv::tokmod {

CK_RV TokenInformation::GetTokenInfo(CK_TOKEN_INFO& info) {
  TokenRecord record;
  RETURN_IF_FAILED(Read(record));
  SerialNumber serial;
  if (session_.GetSerialNumber(serial) != CKR_OK) return CKR_DEVICE_ERROR;
  CardMemory memory;
  RETURN_IF_FAILED(ReadCardMemory(session_, memory));
  CK_VERSION version;
  RETURN_IF_FAILED(ReadCardVersion(session_, version));

  info = {};
  std::ranges::copy(record.label, info.label);
  FillBlankPadded(info.manufacturerID, WideToNarrow(IdentityStrings::kTokenManufacturer, CP_ACP));
  FillBlankPadded(info.model, WideToNarrow(IdentityStrings::kTokenModel, CP_ACP));
  FillBlankPadded(info.serialNumber, BytesToHex(serial));
  info.flags = ReportedFlags(record.flags);
  info.ulMaxPinLen = IdentityStrings::kUserPinLength.max;
  info.ulMinPinLen = IdentityStrings::kUserPinLength.min;
  info.ulTotalPublicMemory = memory.total;
  info.ulFreePublicMemory = memory.free;
  info.hardwareVersion = info.firmwareVersion = version;
  return CKR_OK;
}

CK_RV TokenInformation::SetLabel(std::string_view label) {
  TokenRecord record;
  FillBlankPadded(record.label, label);
  return Write(offsetof(TokenRecord, label), record.label);
}

CK_RV TokenInformation::SetLabelAndFlags(std::string_view label, CK_FLAGS flags) {
  TokenRecord record;
  FillBlankPadded(record.label, label);
  record.flags = flags;
  // The time-out that follows them stays as it is.
  return Write(0, BytesOf(record).first(offsetof(TokenRecord, loginTimeoutMs)));
}

// One look at the index tells whether anyone has written the record since it was read here.
CK_RV TokenInformation::Read(TokenRecord& record) {
  IFileSystem* const files = token_.GetFileSystem();
  if (!files) return token_.GetStorageFailure();
  if (known_) {
    std::vector<VersionedFile> listing;
    const bool listed = files->ListFileVersions(kTokenInfoFile.directory, listing) == CKR_OK;
    const auto file = std::ranges::find(listing, kTokenInfoFile.file, &VersionedFile::name);
    if (listed && file != listing.end() && file->version == known_->version) {
      record = known_->record;
      return CKR_OK;
    }
    known_.reset();
  }
  SecureBytes content;
  FileVersion version = 0;
  RETURN_IF_FAILED(files->ReadFile(kTokenInfoFile, content, &version));
  content.resize(sizeof record);
  std::memcpy(static_cast<void*>(&record), content.data(), sizeof record);
  if (version != 0) known_ = Known{version, record};
  return CKR_OK;
}

CK_RV TokenInformation::Get(CK_ULONG TokenRecord::*field, CK_ULONG& value) {
  TokenRecord record;
  const CK_RV result = Read(record);
  if (result != CKR_OK && !IsMissingFile(result)) return result;
  value = record.*field;
  return CKR_OK;
}

CK_RV TokenInformation::Write(size_t offset, ByteView bytes) {
  ++writes_;
  known_.reset();
  IFileSystem* const files = token_.GetFileSystem();
  return files ? files->WriteFile(kTokenInfoFile, offset, bytes) : token_.GetStorageFailure();
}

}  // namespace zorv::tokmod
