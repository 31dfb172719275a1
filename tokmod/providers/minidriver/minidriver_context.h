#pragma once

#include <atomic>
#include <map>

#include "tokmod/core/slots/slot.h"

namespace zorv::tokmod {

struct DhAgreementRecord {
  ContainerId container;
  Bytes peerPoint;
};

// One acquisition of a card by a host.
struct MinidriverContext {
  explicit MinidriverContext(const SlotPtr& slot) : slot(slot) {}

  // The slot, or null once its token has left.
  SlotPtr LiveSlot() const;

  // Weak, so that an idle host does not keep a departed card's file cache alive.
  const std::weak_ptr<Slot> slot;
  std::atomic<DWORD> readOnly = 0;
  std::map<BYTE, DhAgreementRecord> agreements;  // Under the slot lock.
};

using MinidriverContextPtr = std::shared_ptr<MinidriverContext>;

// The contexts of the process. A host knows its own by an id from 1 up, the lowest that was free.
class MinidriverRegistry {
 public:
  static MinidriverRegistry& Instance();

  uintptr_t Register(MinidriverContextPtr context);
  // Null for an unknown id.
  MinidriverContextPtr Find(uintptr_t id);
  void Remove(uintptr_t id);

 private:
  ThreadMutex mutex_;
  std::map<uintptr_t, MinidriverContextPtr> contexts_;
};

}  // namespace zorv::tokmod
