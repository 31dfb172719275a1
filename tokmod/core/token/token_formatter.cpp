#include "tokmod/core/token/token_formatter.h"

#include "settings.h"
#include "tokmod/core/base/identity_strings.h"
#include "tokmod/core/base/string_helpers.h"
#include "tokmod/core/card/card_access.h"
#include "tokmod/core/store/store.h"
#include "tokmod/core/token/token_record.h"

namespace zorv::tokmod {
namespace {

// Windows reads this from a card to find its minidriver.
constexpr GUID kCardTypeGuid{
    0xC8AA9499, 0xE9C4, 0x49AA, {0xAC, 0x63, 0xFD, 0xC2, 0xF5, 0x56, 0x94, 0x73}};

constexpr uint8_t kDedicatedFile = 0x38;
constexpr uint8_t kKeyFile = 0x10;

// The container map is the first named file, and so gets the first id.
constexpr FileId kContainerMapFile = 0x2400;
constexpr size_t kContainerMapSize = 3072;

bool IsPin(const char* text, PinLengthRange range) {
  return text && range.Contains(strnlen(text, range.max + 1));
}

bool AreValid(const E_PRIVATE_INIT_PARAMS& params) {
  return params.label && *params.label && IsPin(params.soPin, IdentityStrings::kSoPinLength) &&
         IsPin(params.userPin, IdentityStrings::kUserPinLength) &&
         IsRetryLimit(params.soMaxRetries) && IsRetryLimit(params.userMaxRetries);
}

TokenRecord InitialRecord(const E_PRIVATE_INIT_PARAMS& params) {
  TokenRecord record;
  FillBlankPadded(record.label, {params.label, strnlen(params.label, record.label.size())});
  record.flags = kFormattedTokenFlags | CKF_USER_PIN_TO_BE_CHANGED | CKF_SO_PIN_TO_BE_CHANGED;
  record.loginTimeoutMs = params.loginTimeout;
  return record;
}

// No record names the file before its content is whole: the token information's record, the last
// write of a format, is the one that says that the token is formatted.
CK_RV CreateWith(IFileSystem& files, FilePath path, AccessWord access, ByteView content) {
  return files.CreateFilled(path, content, access, nullptr);
}

}  // namespace

// The card asks for no PIN to be erased, and checks no access in a directory that it has just made.
CK_RV TokenFormatter::FormatToken(const E_PRIVATE_INIT_PARAMS& params) {
  if (!AreValid(params)) return CKR_ARGUMENTS_BAD;
  const TokenLock lock(token_);
  RETURN_IF_FAILED(lock.Result());
  IStore* const store = token_.GetStore();
  if (!store) return token_.GetStorageFailure();

  token_.GetAuthManager()->LogoutAll();
  const CK_RV result = session_.Run([&] { return Build(params); });
  // What the processes have cached is void, whether or not the card can still be read.
  if (result != CKR_OK) static_cast<void>(store->Refresh(true));
  return result;
}

CK_RV TokenFormatter::ClearContainerMap() {
  return session_.Run([&] {
    for (const FileId id : {kMasterFile, kApplicationDf, kIndexFileId})
      RETURN_IF_FAILED(files_.SelectFile(id));
    return files_.UpdateBinary(kContainerMapFile, 0, Bytes(kContainerMapSize));
  });
}

CK_RV TokenFormatter::Build(const E_PRIVATE_INIT_PARAMS& params) {
  RETURN_IF_FAILED(Erase());
  RETURN_IF_FAILED(CreateDirectories());
  RETURN_IF_FAILED(CreatePins(params));
  RETURN_IF_FAILED(CreateKeys());
  RETURN_IF_FAILED(PutCardGuid());
  RETURN_IF_FAILED(token_.GetStore()->Refresh(true));
  RETURN_IF_FAILED(CreateNamedFiles(params));
  RETURN_IF_FAILED(token_.GetStore()->Refresh(false));
  // From this selection on, the card enforces the access bytes.
  RETURN_IF_FAILED(files_.SelectFile(kMasterFile));
  return files_.SelectFile(kApplicationDf);
}

CK_RV TokenFormatter::Erase() {
  const CK_RV selected = files_.SelectFile(kMasterFile);
  if (!IsMissingFile(selected)) {
    RETURN_IF_FAILED(selected);
    RETURN_IF_FAILED(files_.DeleteFile(kMasterFile));
  }
  return session_.OpenSecureChannel();
}

CK_RV TokenFormatter::CreateDirectories() {
  RETURN_IF_FAILED(CreateDf(kMasterFile, "1PAY.SYS.DDF01", 0x0010, kAccessAlways));
  RETURN_IF_FAILED(CreateKeyFile(kMasterKeyFile, 0x10));
  RETURN_IF_FAILED(CreateDf(kApplicationDf, "VANTIRELL-VQPK", 0x007F, kAccessUser));
  RETURN_IF_FAILED(CreatePublicFile(kIndexFileId, Bytes(sizeof(CardFileIndex))));
  return CreateKeyFile(kApplicationKeyFile, 0x60);
}

CK_RV TokenFormatter::CreatePins(const E_PRIVATE_INIT_PARAMS& params) {
  RETURN_IF_FAILED(InstallKey(kPinKeyType, uint8_t(PinRole::kUser), kAccessAlways, kAccessUser,
                              HashPin(AsBytes(params.userPin)), params.userMaxRetries));
  RETURN_IF_FAILED(InstallKey(kPinKeyType, uint8_t(PinRole::kSo), kAccessAlways, kAccessOnlySo,
                              HashPin(AsBytes(params.soPin)), params.soMaxRetries));
  return CreatePublicFile(kRetryLimitsFile, Bytes{params.userMaxRetries, params.soMaxRetries});
}

CK_RV TokenFormatter::CreateKeys() {
  for (const uint8_t first : {kFirstAesSlot, kFirstDesSlot}) {
    for (uint8_t slot = first; slot < first + kSlotsPerCipher; ++slot) {
      RETURN_IF_FAILED(InstallKey(kSecretKeyType, slot, kAccessOnlyUser, kAccessOnlyUser,
                                  Bytes(SecretKeySlotSize(slot))));
    }
  }
  RETURN_IF_FAILED(keys_.CreateBuiltInKeyFile());
  return keys_.ImportBuiltInKey();
}

// SEQUENCE { version 0, IA5String "MSFT", SEQUENCE { the GUID, its complement } }
CK_RV TokenFormatter::PutCardGuid() {
  ByteWriter object;
  object.Put(Bytes{0x30, 0x2F, 0x02, 0x01, 0x00, 0x16, 0x04})
      .Put(AsBytes("MSFT"))
      .U8(0x30)
      .U8(0x24);
  for (const uint8_t mask : {0x00, 0xFF}) {
    object.U8(0x04).U8(sizeof kCardTypeGuid);
    for (const uint8_t byte : BytesOf(kCardTypeGuid)) object.U8(byte ^ mask);
  }
  return session_.Send({kPutData, 0x7F, 0x68, object.View()});
}

CK_RV TokenFormatter::CreateNamedFiles(const E_PRIVATE_INIT_PARAMS& params) {
  const AccessWord userWrites = ConditionToAccessWord(AccessCondition::EveryoneReadUserWrite);
  const AccessWord soWrites = ConditionToAccessWord(AccessCondition::EveryoneReadAdminWrite);
  // A refused login must be able to record itself in the flags.
  constexpr AccessWord kAnyoneWrites = PackAccessWord({true, true}, {true, true}, {true, true});

  IFileSystem& files = *token_.GetFileSystem();
  SerialNumber serial;
  RETURN_IF_FAILED(session_.GetSerialNumber(serial));
  for (const char* name : {"mscp", "pkcs11", "internal"})
    RETURN_IF_FAILED(files.CreateDirectory(name, 0));
  RETURN_IF_FAILED(files.CreateFile({"mscp", "cmapfile"}, 0, kContainerMapSize, userWrites));
  RETURN_IF_FAILED(files.CreateFile({"internal", "containermap"}, 1024, 1024, userWrites));
  RETURN_IF_FAILED(token_.GetStore()->GetJournal()->Create());
  RETURN_IF_FAILED(
      CreateWith(files, {"", "cardid"}, soWrites, Concat({serial, kCardTypeGuid.Data4})));
  RETURN_IF_FAILED(files.CreateDirectory(kTokenInfoFile.directory, 0));
  return CreateWith(files, kTokenInfoFile, kAnyoneWrites, BytesOf(InitialRecord(params)));
}

CK_RV TokenFormatter::CreateDf(FileId id, std::string_view name, uint16_t value,
                               uint8_t changeAccess) {
  return files_.Create(FileControl()
                           .Descriptor(kDedicatedFile)
                           .Id(id)
                           .Name(name)
                           .Proprietary(value)
                           .Access(kAccessAlways, changeAccess, kAccessUnused, changeAccess));
}

// Each directory's key file starts with the channel's two keys.
CK_RV TokenFormatter::CreateKeyFile(FileId id, uint8_t value) {
  RETURN_IF_FAILED(
      files_.Create(FileControl()
                        .Descriptor(kKeyFile)
                        .Id(id)
                        .Add(0x85, BytesOf(value))
                        .Access(kAccessAlways, kAccessUnused, kAccessUnused, kAccessNever)));
  RETURN_IF_FAILED(InstallKey(kChannelEncryptionKeyType, 0, kAccessAlways, kAccessAlways,
                              settings::kChannelEncryptionKey));
  return InstallKey(kChannelMacKeyType, 0, kAccessAlways, kAccessAlways, settings::kChannelMacKey);
}

CK_RV TokenFormatter::CreatePublicFile(FileId id, ByteView content) {
  RETURN_IF_FAILED(files_.CreateFile(id, content.size(), kAccessAlways, kAccessUser, kAccessUser));
  return files_.UpdateBinary(id, 0, content);
}

CK_RV TokenFormatter::InstallKey(CardKeyType type, uint8_t id, uint8_t useAccess,
                                 uint8_t changeAccess, ByteView key, uint8_t retryLimit) {
  SecureByteWriter data;
  data.U8(type).U8(id).U8(useAccess).U8(changeAccess);
  if (type == kPinKeyType) {
    const uint8_t securityLevel = id == uint8_t(PinRole::kUser) ? 6 : 8;
    data.U8(kAccessSo).U8(kAccessSo).U8(0).U8(securityLevel);
  } else {
    data.Fill(4);
  }
  data.U8(0xFF).U8(retryLimit << 4 | retryLimit).Put(key);
  return session_.Send({kInstallKey, 0, 0, data.View()});
}

}  // namespace zorv::tokmod
