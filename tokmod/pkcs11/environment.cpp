#include "tokmod/pkcs11/environment.h"

#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"

namespace zorv::tokmod {
namespace {

// Only the first arguments that a process gets right are looked at.
constinit std::atomic<bool> argsAccepted = false;

}  // namespace

// The library always uses its own locks and threads, whatever the arguments offer or forbid.
CK_RV CP11Env::CheckInitArgs(const CK_C_INITIALIZE_ARGS* args) {
  if (!args) return CKR_OK;
  constexpr CK_FLAGS kKnownFlags = CKF_LIBRARY_CANT_CREATE_OS_THREADS | CKF_OS_LOCKING_OK;
  const int callbacks =
      !!args->CreateMutex + !!args->DestroyMutex + !!args->LockMutex + !!args->UnlockMutex;
  const bool flagsFit = args->flags == 0 || (args->flags & kKnownFlags);
  return !args->pReserved && flagsFit && (callbacks == 0 || callbacks == 4) ? CKR_OK
                                                                            : CKR_ARGUMENTS_BAD;
}

CK_RV CP11Env::Initialize(const CK_C_INITIALIZE_ARGS* args) {
  if (!argsAccepted) RETURN_IF_FAILED(CheckInitArgs(args));
  const auto slots = GetSlotManager();
  if (!slots) return CKR_HOST_MEMORY;
  argsAccepted = true;

  const ThreadMutexHolder lock(countLock_);
  slots->ResumeWaits();
  return ++initCount_ == 1 ? CKR_OK : CKR_CRYPTOKI_ALREADY_INITIALIZED;
}

CK_RV CP11Env::Finalize() {
  if (!IsInitialized()) return CKR_CRYPTOKI_NOT_INITIALIZED;
  const auto slots = GetSlotManager();
  if (!slots) return CKR_HOST_MEMORY;

  const ThreadMutexHolder lock(countLock_);
  if (!IsInitialized()) return CKR_CRYPTOKI_NOT_INITIALIZED;
  --initCount_;
  // Every call wakes the waiters, but the library's other users may wait again.
  slots->Finalize();
  if (IsInitialized()) slots->ResumeWaits();
  return CKR_OK;
}

void CP11Env::KeepLock(CK_SLOT_ID id, LockedSlot slot) {
  const ThreadMutexHolder lock(keptLocksLock_);
  keptLocks_.emplace(ThreadAndSlot(GetCurrentThreadId(), id), std::move(slot));
}

CK_RV CP11Env::ReleaseKeptLock(CK_SLOT_ID id) {
  decltype(keptLocks_)::node_type released;  // Unlocks the slot once our own lock is left.
  const ThreadMutexHolder lock(keptLocksLock_);
  const auto [first, end] = keptLocks_.equal_range({GetCurrentThreadId(), id});
  if (first == end) return CKR_MUTEX_NOT_LOCKED;
  released = keptLocks_.extract(std::prev(end));
  return CKR_OK;
}

std::shared_ptr<CP11Env> GetP11Env() {
  return GetSessionSingleton<CP11Env>(SessionSingleton::kP11Env);
}

}  // namespace zorv::tokmod
