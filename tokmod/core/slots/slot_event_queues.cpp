#include "tokmod/core/slots/slot_event_queues.h"

#include <algorithm>

namespace zorv::tokmod {

using enum SlotEventType;

void SlotEventQueueSet::Add(std::deque<SlotEvent>& events, const SlotEvent& event) const {
  if (kind_ == Kind::kCapped) {
    events.push_back(event);
    if (events.size() > kCapacity) events.pop_front();
    return;
  }
  if (event.type != TokenInserted && event.type != TokenRemoved && event.type != AllTokensRemoved) {
    return;
  }
  const auto earlier = std::ranges::find(events, event.slotId, &SlotEvent::slotId);
  if (earlier == events.end()) return events.push_back(event);
  *earlier = event;
}

void SlotEventQueueSet::Post(const SlotEvent& event) {
  const ThreadMutexHolder lock(mutex_);
  if (kind_ == Kind::kCoalescing) Add(backlog_, event);
  for (auto& [thread, queue] : queues_) {
    Add(queue.events, event);
    if (queue.wakeUp) queue.wakeUp->Set();
  }
}

CK_RV SlotEventQueueSet::Wait(bool blocking, SlotEvent& event) {
  std::unique_lock lock(mutex_);
  const auto [position, isNew] = queues_.try_emplace(GetCurrentThreadId());
  SlotEventQueue& queue = position->second;
  if (isNew) queue.events = backlog_;

  for (const unsigned before = cancellations_; !closed_ && cancellations_ == before;) {
    if (!queue.events.empty()) {
      event = queue.events.front();
      queue.events.pop_front();
      return event.type == AllTokensRemoved ? CKR_GENERAL_ERROR : CKR_OK;
    }
    if (!blocking) return CKR_NO_EVENT;
    if (!queue.wakeUp && !queue.wakeUp.emplace().Create()) {
      queue.wakeUp.reset();
      return CKR_GENERAL_ERROR;
    }
    lock.unlock();
    if (!queue.wakeUp->Wait()) return CKR_GENERAL_ERROR;
    lock.lock();
  }
  return CKR_CRYPTOKI_NOT_INITIALIZED;
}

// A thread may have been let in just before, and not have its queue yet.
void SlotEventQueueSet::CancelAll() {
  const ThreadMutexHolder lock(mutex_);
  ++cancellations_;
  closed_ = true;
  for (auto& [thread, queue] : queues_) {
    if (queue.wakeUp) queue.wakeUp->Set();
  }
}

void SlotEventQueueSet::ResumeAll() {
  const ThreadMutexHolder lock(mutex_);
  closed_ = false;
}

}  // namespace zorv::tokmod
