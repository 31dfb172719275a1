#pragma once

#include <atomic>
#include <map>

#include "tokmod/core/slots/slot.h"

namespace zorv::tokmod {

// What PKCS#11 keeps for one Windows session apart from its sessions. C_Initialize and C_Finalize
// only count: slots, logins and sessions outlive them.
class CP11Env {
 public:
  [[nodiscard]] static CK_RV CheckInitArgs(const CK_C_INITIALIZE_ARGS* args);

  bool IsInitialized() const { return initCount_ > 0; }

  // A call that answers CKR_CRYPTOKI_ALREADY_INITIALIZED counts too.
  [[nodiscard]] CK_RV Initialize(const CK_C_INITIALIZE_ARGS* args);
  [[nodiscard]] CK_RV Finalize();

  // A lock that the calling thread keeps from one call to the next. What it gives back is the slot
  // that it took, even when another has taken that id since.
  void KeepLock(CK_SLOT_ID id, LockedSlot slot);
  [[nodiscard]] CK_RV ReleaseKeptLock(CK_SLOT_ID id);

 private:
  using ThreadAndSlot = std::pair<DWORD, CK_SLOT_ID>;

  ThreadMutex countLock_;
  std::atomic<int> initCount_ = 0;
  ThreadMutex keptLocksLock_;
  std::multimap<ThreadAndSlot, LockedSlot> keptLocks_;
};

// Null when memory runs out.
std::shared_ptr<CP11Env> GetP11Env();

}  // namespace zorv::tokmod
