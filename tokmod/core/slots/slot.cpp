#include "tokmod/core/slots/slot.h"

#include "base/unique_resource.h"
#include "tokmod/core/store/minidriver_view.h"
#include "tokmod/core/store/token_containers.h"
#include "tokmod/core/store/token_object_managers.h"

namespace zorv::tokmod {

struct Slot::Managers {
  Managers(IToken& token, IFileSystem& files, IStore& store, const ReaderEvents& events)
      : storedObjects(store, events),
        storedContainers(files, store.GetJournal()),
        objects(storedObjects, storedContainers, events),
        containers(storedContainers, storedObjects, events),
        minidriverFiles(files, containers, token) {}

  ObjMgrWithStore storedObjects;
  ContMgrFsStore storedContainers;
  ObjMgrWithCont objects;
  ContMgrWithObj containers;
  FsMinidriver minidriverFiles;
};

Slot::Slot(std::unique_ptr<IToken> token, std::weak_ptr<IEventSink> events)
    : token_(std::move(token)),
      events_{std::move(events), token_ ? token_->GetReaderName() : L""} {}

Slot::~Slot() = default;

bool Slot::IsDevice(const vq_dev_t& device) const {
  const vq_dev_t* attached = token_ ? token_->GetAttachedDevice() : nullptr;
  return attached && attached->Equals(device);
}

bool Slot::IsTokenAway() const {
  const vq_dev_t* attached = token_ ? token_->GetAttachedDevice() : nullptr;
  return !attached || removed_ || attached->LastReach() == vq_dev_t::Reach::kNoCard;
}

bool Slot::IsCardSilent() const {
  const vq_dev_t* attached = token_ ? token_->GetAttachedDevice() : nullptr;
  return attached && attached->LastReach() == vq_dev_t::Reach::kNoAnswer;
}

CK_RV Slot::Lock() {
  std::unique_lock slotLock(mutex_);
  if (token_) {
    if (removed_) return CKR_TOKEN_NOT_PRESENT;
    // Before the card is touched, whose recovery from a reset would renew the login.
    if (IsLoginExpired() == LoginExpiry::kExpired) LogoutAll();
    RETURN_IF_FAILED(token_->Lock());
    ++cardLocks_;
    ScopeExit unlockToken([this] { UnlockToken(); });
    // A store that cannot be read now has forgotten everything all the same.
    if (std::exchange(resetPending_, false)) (void)ResetStore();
    UpdateLoginTime();
    unlockToken.Dismiss();
  }
  slotLock.release();
  return CKR_OK;
}

void Slot::Unlock() {
  const std::unique_lock slotLock(mutex_, std::adopt_lock);
  if (!token_) return;
  try {
    UpdateLoginTime();
  } catch (const std::bad_alloc&) {
    // Destructors call this. The time-out that was read last stays in force.
  }
  UnlockToken();
}

void Slot::UnlockToken() {
  if (--cardLocks_ == 0) timeoutRead_.reset();
  token_->Unlock();
}

void Slot::UpdateLoginTime() {
  if (!token_->IsLoggedIn()) {
    loginTimeoutMs_ = 0;
    return;
  }
  lastLoginActivity_ = _time64(nullptr);
  // No other process writes the token while this one holds it, so what this hold has read stands
  // until this process writes.
  const uint64_t version = token_->InformationVersion();
  if (timeoutRead_ == version) return;
  CK_ULONG timeout = 0;
  if (token_->GetLoginTimeout(timeout) != CKR_OK) return;
  loginTimeoutMs_ = timeout;
  if (cardLocks_ > 0) timeoutRead_ = version;
}

void Slot::NoteLoginActivity() {
  if (loginTimeoutMs_ != 0) lastLoginActivity_ = _time64(nullptr);
}

LoginExpiry Slot::IsLoginExpired() const {
  const CK_ULONG timeout = loginTimeoutMs_;
  if (timeout == 0) return LoginExpiry::kNoTimeout;
  const bool idleTooLong = _time64(nullptr) - lastLoginActivity_ > timeout / 1000;
  return idleTooLong && token_->IsLoggedIn() ? LoginExpiry::kExpired : LoginExpiry::kNotExpired;
}

void Slot::LogoutAll() {
  const ThreadMutexHolder slotLock(mutex_);
  if (IAuthManager* auth = GetAuthManager()) auth->LogoutAll();
}

void Slot::ResetStoreAtNextLock() {
  const ThreadMutexHolder slotLock(mutex_);
  resetPending_ = true;
}

CK_RV Slot::PushDevice(vq_dev_t& device) {
  if (!token_) return CKR_GENERAL_ERROR;
  token_->PushDevice(device);
  return CKR_OK;
}

vq_dev_t* Slot::PopDevice() { return token_ ? token_->PopDevice() : nullptr; }

IAuthManager* Slot::GetAuthManager() { return token_ ? token_->GetAuthManager() : nullptr; }

AlgFactory* Slot::GetAlgFactory() { return token_ ? token_->GetAlgFactory() : nullptr; }

bool Slot::IsApplicationPresent() { return token_ && token_->IsApplicationPresent(); }

CK_RV Slot::GenerateRandom(MutableByteView buffer) {
  return token_ ? token_->GenerateRandom(buffer) : CKR_TOKEN_NOT_PRESENT;
}

CK_RV Slot::GetTokenInfo(CK_TOKEN_INFO& info) {
  return token_ ? token_->GetTokenInfo(info) : CKR_TOKEN_NOT_PRESENT;
}

CK_RV Slot::SetLabel(std::string_view label) {
  return token_ ? token_->SetLabel(label) : CKR_TOKEN_NOT_PRESENT;
}

CK_RV Slot::GetLoginTimeout(CK_ULONG& milliseconds) {
  return token_ ? token_->GetLoginTimeout(milliseconds) : CKR_TOKEN_NOT_PRESENT;
}

CK_RV Slot::InitToken(const E_PRIVATE_INIT_PARAMS& params) {
  return token_ ? token_->InitToken(params) : CKR_TOKEN_NOT_RECOGNIZED;
}

CK_RV Slot::ResetStore() {
  IStore* store = token_ ? token_->GetStore() : nullptr;
  return store ? store->Refresh(true) : CKR_TOKEN_NOT_RECOGNIZED;
}

CK_RV Slot::CreateManagers() {
  if (!token_) return CKR_TOKEN_NOT_PRESENT;
  if (managers_) return CKR_OK;
  IFileSystem* files = token_->GetFileSystem();
  IStore* store = files ? token_->GetStore() : nullptr;
  if (!store) return token_->GetStorageFailure();
  managers_ = std::make_unique<Managers>(*token_, *files, *store, events_);
  return CKR_OK;
}

CK_RV Slot::RefreshObjects() {
  RETURN_IF_FAILED(CreateManagers());
  // Another process may have left them behind the card; whether or not this puts them right, the
  // objects are there to be seen.
  if (IAuthManager* auth = GetAuthManager()) static_cast<void>(auth->SettlePinFlags());
  return GetObjectManager()->Refresh();
}

IObjectManager* Slot::GetObjectManager() {
  return CreateManagers() == CKR_OK ? &managers_->objects : nullptr;
}

IContainerManager* Slot::GetContainerManager() {
  return CreateManagers() == CKR_OK ? &managers_->containers : nullptr;
}

IFileSystem* Slot::GetMinidriverFileSystem() {
  return CreateManagers() == CKR_OK ? &managers_->minidriverFiles : nullptr;
}

}  // namespace zorv::tokmod
