#include "tokmod/core/card/card_connection.h"

namespace zorv::tokmod {

void CardConnection::Attach(const DevicePtr& device) {
  attached_ = device;
  readerMutex_ = {};
  // Without the mutex, each Lock reports the failure.
  static_cast<void>(readerMutex_.Create(L"KestoMk2_pcsc_mutex_" + device->GetName()));
}

vq_dev_t* CardConnection::Pop() {
  if (!IsLent()) return nullptr;
  vq_dev_t* const device = lent_.back();
  lent_.pop_back();
  return device;
}

CK_RV CardConnection::Lock() {
  vq_dev_t* const device = CurrentDevice();
  if (!device) return CKR_GENERAL_ERROR;
  locked_.reserve(locked_.size() + 1);

  // A lender may hold the card already, while the mutex's owner waits for the card.
  const bool needsMutex = !IsLent();
  if (needsMutex && !TakeReaderMutex()) return CKR_CANT_LOCK;
  const CK_RV result = device->Lock();
  if (result == CKR_OK || result == kCardReset) {
    locked_.push_back({device, needsMutex});
  } else if (needsMutex) {
    ReleaseReaderMutex();
  }
  return result;
}

void CardConnection::Unlock() {
  if (locked_.empty()) return;
  const Held held = locked_.back();
  locked_.pop_back();
  held.device->Unlock();
  if (held.readerMutex) ReleaseReaderMutex();
}

bool CardConnection::TakeReaderMutex() {
  const DWORD thread = GetCurrentThreadId();
  if (mutexOwner_ != thread) {
    if (readerMutex_.Wait() != PlatformResult::kOk) return false;
    mutexOwner_ = thread;
  }
  ++mutexDepth_;
  return true;
}

void CardConnection::ReleaseReaderMutex() {
  if (mutexOwner_ != GetCurrentThreadId() || mutexDepth_ == 0) return;
  if (--mutexDepth_ != 0) return;
  mutexOwner_ = 0;
  readerMutex_.Release();
}

}  // namespace zorv::tokmod
