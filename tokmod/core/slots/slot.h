#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <optional>

#include "tokmod/core/card/token.h"
#include "tokmod/core/fs/file_system.h"
#include "tokmod/core/platform/thread_mutex.h"
#include "tokmod/core/store/container_manager.h"
#include "tokmod/core/store/object_manager.h"
#include "tokmod/core/store/reader_events.h"

namespace zorv::tokmod {

// The numbers are those of the auxiliary login-state query.
enum class LoginExpiry : CK_ULONG { kNotExpired = 0, kExpired = 1, kNoTimeout = 2 };

// Empty, or one token for its whole life: when the token leaves, the slot manager puts a new Slot
// under the same id. Do not keep one between calls, or the departed card's file cache stays too.
class Slot {
 public:
  explicit Slot(std::unique_ptr<IToken> token = nullptr, std::weak_ptr<IEventSink> events = {});
  ~Slot();

  // These need no lock.
  bool HasToken() const { return token_ != nullptr; }
  bool IsRemoved() const { return removed_; }
  // Whether the slot's token has gone, or its card was missing from the reader at the last try,
  // before the slot manager may have noticed.
  bool IsTokenAway() const;
  // Whether the card's last answer was lost on its way.
  bool IsCardSilent() const;
  bool IsDevice(const vq_dev_t& device) const;
  const std::wstring& GetReaderName() const { return events_.readerName; }
  IAuthManager* GetAuthManager();
  AlgFactory* GetAlgFactory();
  // By the time-out that the token had at the last Lock or Unlock.
  LoginExpiry IsLoginExpired() const;
  // Counts as activity of the login, for work that runs under mutex() alone.
  void NoteLoginActivity();
  // Tells the other processes about this slot's token.
  void Notify(SlotEventType type, uint32_t value = 0) const { events_.Notify(type, value); }

  // Takes the slot and its token, and logs out whoever has been idle for too long. Calls nest;
  // after a failure nothing is held. Use LockedSlot.
  [[nodiscard]] CK_RV Lock();
  void Unlock();

  // The slot lock alone, without the card. Hold it from PushDevice to PopDevice.
  ThreadMutex& mutex() { return mutex_; }
  [[nodiscard]] CK_RV PushDevice(vq_dev_t& device);
  vq_dev_t* PopDevice();

  // For the slot manager. After MarkRemoved every Lock gives CKR_TOKEN_NOT_PRESENT. The other two
  // take the slot lock but do not wait for the card, which their caller might be kept from.
  void MarkRemoved() { removed_ = true; }
  void LogoutAll();
  void ResetStoreAtNextLock();

  // The rest needs the slot locked. Without a token: CKR_TOKEN_NOT_PRESENT (for InitToken and
  // ResetStore CKR_TOKEN_NOT_RECOGNIZED), false or null.
  IToken* GetToken() { return token_.get(); }
  bool IsApplicationPresent();
  [[nodiscard]] CK_RV GenerateRandom(MutableByteView buffer);
  [[nodiscard]] CK_RV GetTokenInfo(CK_TOKEN_INFO& info);
  [[nodiscard]] CK_RV SetLabel(std::string_view label);
  [[nodiscard]] CK_RV GetLoginTimeout(CK_ULONG& milliseconds);
  [[nodiscard]] CK_RV InitToken(const E_PRIVATE_INIT_PARAMS& params);
  [[nodiscard]] CK_RV ResetStore();

  // Brings objects and containers in step with the card. After it has succeeded, the three getters
  // give no null.
  [[nodiscard]] CK_RV RefreshObjects();
  IObjectManager* GetObjectManager();
  IContainerManager* GetContainerManager();
  IFileSystem* GetMinidriverFileSystem();

 private:
  struct Managers;

  CK_RV CreateManagers();
  void UpdateLoginTime();
  void UnlockToken();

  const std::unique_ptr<IToken> token_;
  const ReaderEvents events_;
  std::unique_ptr<Managers> managers_;
  ThreadMutex mutex_;
  bool resetPending_ = false;
  std::atomic<bool> removed_ = false;
  unsigned cardLocks_ = 0;  // How often the token's lock is held through Lock.
  // The token's information version at which the time-out was read while the lock was held.
  std::optional<uint64_t> timeoutRead_;
  std::atomic<CK_ULONG> loginTimeoutMs_ = 0;  // 0 while none applies.
  std::atomic<__time64_t> lastLoginActivity_ = 0;
};

using SlotPtr = std::shared_ptr<Slot>;

// Holds a slot, and its lock if Result() is CKR_OK. No slot gives CKR_SLOT_ID_INVALID.
class LockedSlot {
 public:
  explicit LockedSlot(SlotPtr slot)
      : slot_(std::move(slot)), result_(slot_ ? slot_->Lock() : CKR_SLOT_ID_INVALID) {}
  LockedSlot(LockedSlot&& other) noexcept
      : slot_(std::move(other.slot_)), result_(std::exchange(other.result_, CKR_SLOT_ID_INVALID)) {}
  ~LockedSlot() {
    if (*this) slot_->Unlock();
  }

  [[nodiscard]] CK_RV Result() const { return result_; }
  explicit operator bool() const { return result_ == CKR_OK; }
  Slot& operator*() const { return *slot_; }
  Slot* operator->() const { return slot_.get(); }

 private:
  SlotPtr slot_;
  CK_RV result_;
};

}  // namespace zorv::tokmod
