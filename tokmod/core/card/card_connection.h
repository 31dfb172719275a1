#pragma once

#include <atomic>
#include <vector>

#include "tokmod/core/pcsc/device.h"
#include "tokmod/core/platform/process_mutex.h"

namespace zorv::tokmod {

// A token's way to its card: the attached device or a lent one, and the lock on the reader.
class CardConnection {
 public:
  void Attach(const DevicePtr& device);
  const vq_dev_t* Attached() const { return attached_.get(); }

  void Push(vq_dev_t& device) { lent_.push_back(&device); }
  vq_dev_t* Pop();
  bool IsLent() const { return !lent_.empty(); }
  vq_dev_t* CurrentDevice() const { return IsLent() ? lent_.back() : attached_.get(); }

  // Calls nest. After CKR_OK or kCardReset the lock is held. A thread that holds the reader's
  // mutex already counts the nesting, and asks the system nothing.
  [[nodiscard]] CK_RV Lock();
  void Unlock();

 private:
  struct Held {
    vq_dev_t* device;
    bool readerMutex;
  };

  bool TakeReaderMutex();
  void ReleaseReaderMutex();

  DevicePtr attached_;
  std::vector<vq_dev_t*> lent_;
  std::vector<Held> locked_;  // Each Lock that is still held.
  CProcessMutex readerMutex_;
  std::atomic<DWORD> mutexOwner_ = 0;  // The thread that holds readerMutex_, or 0.
  unsigned mutexDepth_ = 0;            // How often it has taken it; only the owner changes it.
};

}  // namespace zorv::tokmod
