#include "tokmod/core/slots/session_registry.h"

#include <algorithm>
#include <atomic>

#include "tokmod/core/platform/windows_session.h"
#include "tokmod/core/slots/slot_manager.h"

namespace zorv::tokmod {
namespace {

// A slot manager's threads pin the library, which then ends only with its process. By that time
// Windows has killed the threads, perhaps with locks held, so nothing may be taken apart.
struct ProcessRegistry {
  ~ProcessRegistry() {
    if (!hasThreads) delete sessions;
  }

  TerminalSessionRegistry* const sessions = new TerminalSessionRegistry(ListWindowsSessions);
  std::atomic<bool> hasThreads = false;
};

ProcessRegistry& Registry() {
  static ProcessRegistry registry;
  return registry;
}

std::shared_ptr<SlotManager> CreateSlotManager() {
  Registry().hasThreads = true;
  auto manager = std::make_shared<SlotManager>();
  (void)manager->Init();  // The slots work without news from other processes.
  return manager;
}

}  // namespace

std::shared_ptr<void> TerminalSessionRegistry::Get(SessionId caller, SessionSingleton which,
                                                   const Creator& create) try {
  std::vector<TerminalSession> ended;  // Their threads are stopped after the lock is left.
  const ThreadMutexHolder lock(mutex_);
  PruneEndedSessions(caller, ended);
  std::shared_ptr<void>& singleton = sessions_[caller][static_cast<size_t>(which)];
  if (!singleton) singleton = create();
  return singleton;
} catch (const std::bad_alloc&) {
  return nullptr;
}

void TerminalSessionRegistry::PruneEndedSessions(SessionId caller,
                                                 std::vector<TerminalSession>& ended) {
  // The caller's own session exists, whatever the list says.
  const auto mayHaveEnded = [&](const auto& entry) { return entry.first && entry.first != caller; };
  if (std::ranges::none_of(sessions_, mayHaveEnded)) return;
  const auto existing = listSessions_();
  if (!existing) return;
  for (auto entry = sessions_.begin(); entry != sessions_.end();) {
    if (mayHaveEnded(*entry) && std::ranges::count(*existing, *entry->first) == 0) {
      ended.push_back(std::move(entry->second));
      entry = sessions_.erase(entry);
    } else {
      ++entry;
    }
  }
}

std::shared_ptr<void> GetCallersSingleton(SessionSingleton which,
                                          const TerminalSessionRegistry::Creator& create) {
  return Registry().sessions->Get(GetCallerSessionId(), which, create);
}

std::shared_ptr<SlotManager> GetSlotManager() {
  auto manager = GetSessionSingleton(SessionSingleton::kSlotManager, CreateSlotManager);
  // Without a monitor the slots stay empty, and the next call tries again.
  if (manager) manager->StartMonitor();
  return manager;
}

}  // namespace zorv::tokmod
