#include "tokmod/core/token/token_mk2.h"

#include "settings.h"
#include "tokmod/core/base/string_helpers.h"
#include "tokmod/core/fs/card_file_system.h"
#include "tokmod/core/fs/shared_file_cache.h"
#include "tokmod/core/store/card_store.h"

namespace zorv::tokmod {
namespace {

bool MatchMaskedBytes(ByteView bytes, ByteView value, ByteView mask) {
  if (bytes.size() != value.size()) return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if ((bytes[i] ^ value[i]) & mask[i]) return false;
  }
  return true;
}

}  // namespace

// What is named after the card, and so cannot be made before its serial number is known.
struct CTokenMk2::Storage {
  Storage(IToken& token, const std::wstring& tokenName)
      : cache(token, tokenName),
        files(cache, token),
        journal(files, cache, token),
        store(files, token, journal, tokenName) {
    files.SetJournal(&journal);
  }

  CFileCacheShm cache;
  CFileSystemMk2 files;
  ChangeJournal journal;
  CStoreMk2 store;
};

std::unique_ptr<IToken> CreateTokenMk2(const DevicePtr& device,
                                       AlgFactoryCreator createAlgFactory) {
  auto token = std::make_unique<CTokenMk2>(createAlgFactory);
  return token->Attach(device) ? std::move(token) : nullptr;
}

CTokenMk2::CTokenMk2(AlgFactoryCreator createAlgFactory) : createAlgFactory_(createAlgFactory) {}

CTokenMk2::~CTokenMk2() = default;

bool CTokenMk2::Attach(const DevicePtr& device) {
  if (!device || !MatchMaskedBytes(device->GetAtr(), settings::kCardAtr, settings::kCardAtrMask))
    return false;
  connection_.Attach(device);
  algFactory_ = createAlgFactory_(*this);
  return true;
}

std::wstring CTokenMk2::GetReaderName() const {
  return connection_.Attached() ? connection_.Attached()->GetName() : L"";
}

void CTokenMk2::PushDevice(vq_dev_t& device) {
  connection_.Push(device);
  session_.OnDeviceLent();
}

IFileCache* CTokenMk2::GetFileCache() { return OpenStorage() ? &storage_->cache : nullptr; }

IFileSystem* CTokenMk2::GetFileSystem() { return OpenStorage() ? &storage_->files : nullptr; }

IStore* CTokenMk2::GetStore() { return OpenStorage() ? &storage_->store : nullptr; }

CK_RV CTokenMk2::GetFreeMemory(CK_ULONG& bytes) {
  CardMemory memory;
  RETURN_IF_FAILED(ReadCardMemory(session_, memory));
  bytes = memory.free;
  return CKR_OK;
}

CK_RV CTokenMk2::ProprietaryExchange(ByteView data, SecureBytes& answer) {
  return session_.Send({kProprietaryExchange, 0, 0, data, 20}, answer);
}

CK_RV CTokenMk2::DeleteFile(FileId id) {
  if (!IsSecretKeySlot(id)) return files_.DeleteFile(id);
  // The SO may destroy a key, but only the user may write to its slot.
  static_cast<void>(keys_.ClearSecretKey(id));
  return CKR_OK;
}

CK_RV CTokenMk2::AllocKeyFID(CK_OBJECT_CLASS keyClass, CK_KEY_TYPE keyType, FileId& id) {
  return OpenStorage() ? storage_->store.AllocKeyFID(keyClass, keyType, id) : CKR_GENERAL_ERROR;
}

bool CTokenMk2::OpenStorage() {
  if (storage_) return true;
  SerialNumber serial;
  const CK_RV read = session_.GetSerialNumber(serial);
  if (read != CKR_OK) {
    storageFailure_ = IsMissingFile(read) ? CKR_TOKEN_NOT_RECOGNIZED : CKR_DEVICE_ERROR;
    return false;
  }
  storage_ = std::make_unique<Storage>(*this, BytesToHexW(serial) + L"_" + GetReaderName());
  return true;
}

}  // namespace zorv::tokmod
