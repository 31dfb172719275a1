#include "tokmod/providers/minidriver/minidriver_context.h"

namespace zorv::tokmod {

SlotPtr MinidriverContext::LiveSlot() const {
  SlotPtr live = slot.lock();
  return live && !live->IsRemoved() ? live : nullptr;
}

MinidriverRegistry& MinidriverRegistry::Instance() {
  static MinidriverRegistry registry;
  return registry;
}

uintptr_t MinidriverRegistry::Register(MinidriverContextPtr context) {
  const ThreadMutexHolder lock(mutex_);
  uintptr_t id = 1;
  while (contexts_.contains(id)) ++id;
  contexts_[id] = std::move(context);
  return id;
}

MinidriverContextPtr MinidriverRegistry::Find(uintptr_t id) {
  const ThreadMutexHolder lock(mutex_);
  const auto found = contexts_.find(id);
  return found == contexts_.end() ? nullptr : found->second;
}

void MinidriverRegistry::Remove(uintptr_t id) {
  const ThreadMutexHolder lock(mutex_);
  contexts_.erase(id);
}

}  // namespace zorv::tokmod
