#pragma once

#include <deque>
#include <map>
#include <optional>

#include "tokmod/core/base/slot_event.h"
#include "tokmod/core/platform/thread_event.h"
#include "tokmod/core/platform/thread_mutex.h"

namespace zorv::tokmod {

// Slot events for any number of waiting threads. Each thread gets a queue of its own at its first
// wait, so none takes an event from another.
class SlotEventQueueSet {
 public:
  enum class Kind {
    // Only the latest arrival or departure per slot, including those before a thread's first wait.
    kCoalescing,
    // The latest kCapacity events since a thread's first wait.
    kCapped,
  };
  static constexpr size_t kCapacity = 40;

  explicit SlotEventQueueSet(Kind kind) : kind_(kind) {}

  void Post(const SlotEvent& event);

  // CKR_NO_EVENT when there is none and the wait may not block, CKR_CRYPTOKI_NOT_INITIALIZED when
  // the waits are cancelled. AllTokensRemoved is handed out with CKR_GENERAL_ERROR.
  [[nodiscard]] CK_RV Wait(bool blocking, SlotEvent& event);

  // Ends every wait, and refuses new ones until ResumeAll. A wait in progress ends even if that
  // follows at once.
  void CancelAll();
  void ResumeAll();

 private:
  struct SlotEventQueue {
    std::deque<SlotEvent> events;
    std::optional<vqCThreadEvent> wakeUp;  // From the thread's first blocking wait on.
  };

  void Add(std::deque<SlotEvent>& events, const SlotEvent& event) const;

  const Kind kind_;
  ThreadMutex mutex_;
  std::map<DWORD, SlotEventQueue> queues_;  // By thread id.
  std::deque<SlotEvent> backlog_;           // What a new queue starts with.
  unsigned cancellations_ = 0;
  bool closed_ = false;
};

}  // namespace zorv::tokmod
