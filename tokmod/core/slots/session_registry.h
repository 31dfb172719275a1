#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "tokmod/core/platform/thread_mutex.h"

namespace zorv::tokmod {

class SlotManager;

// One loaded library can serve callers of several Windows sessions, and each session has one of
// each of these. They are released in reverse order.
enum class SessionSingleton {
  kP11Env,
  kP11SessionManager,
  kSlotManager,
  kCspContextManager,
  kKspContextManager,
  kCount,
};

using TerminalSession =
    std::array<std::shared_ptr<void>, static_cast<size_t>(SessionSingleton::kCount)>;

class TerminalSessionRegistry {
 public:
  // Nothing stands for a caller whose session cannot be told; those share one bundle.
  using SessionId = std::optional<DWORD>;
  using SessionLister = std::optional<std::vector<DWORD>> (*)();
  using Creator = std::function<std::shared_ptr<void>()>;

  explicit TerminalSessionRegistry(SessionLister listSessions) : listSessions_(listSessions) {}

  // The singleton of that session, made on first use; null when memory runs out. `create` runs
  // under the registry's lock and must lock no slot. Sessions that have ended are dropped.
  std::shared_ptr<void> Get(SessionId caller, SessionSingleton which, const Creator& create);

 private:
  void PruneEndedSessions(SessionId caller, std::vector<TerminalSession>& ended);

  const SessionLister listSessions_;
  ThreadMutex mutex_;
  std::map<SessionId, TerminalSession> sessions_;
};

std::shared_ptr<void> GetCallersSingleton(SessionSingleton which,
                                          const TerminalSessionRegistry::Creator& create);

// For a front end's getter, which alone knows the type behind `which`:
//   return GetSessionSingleton<CP11Env>(SessionSingleton::kP11Env);
template <typename T>
std::shared_ptr<T> GetSessionSingleton(
    SessionSingleton which, std::shared_ptr<T> (*create)() = [] { return std::make_shared<T>(); }) {
  return std::static_pointer_cast<T>(GetCallersSingleton(which, create));
}

// The caller's slot manager with its reader monitor running; null when memory runs out.
std::shared_ptr<SlotManager> GetSlotManager();

}  // namespace zorv::tokmod
