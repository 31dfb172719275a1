#pragma once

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

  // Calls nest. After CKR_OK or kCardReset the lock is held.
  [[nodiscard]] CK_RV Lock();
  void Unlock();

 private:
  DevicePtr attached_;
  std::vector<vq_dev_t*> lent_;
  std::vector<vq_dev_t*> locked_;  // The device of each Lock that is still held.
  CProcessMutex readerMutex_;
};

}  // namespace zorv::tokmod
