#pragma once

#include <optional>
#include <vector>

#include "base/win32.h"

namespace zorv::tokmod {

// The Terminal Services session of the calling thread's token, or else of the process. Inside a
// CallerSessionScope of this thread it is the one that the scope found.
std::optional<DWORD> GetCallerSessionId();

// Looks the caller's session up once for all the work of one call into the library, which would
// otherwise ask the thread's token for it at every step. Scopes nest; the outermost one counts.
class CallerSessionScope {
 public:
  CallerSessionScope();
  CallerSessionScope(const CallerSessionScope&) = delete;
  ~CallerSessionScope();

 private:
  bool outermost_;
};

// The sessions of this machine; nothing when Windows does not tell.
std::optional<std::vector<DWORD>> ListWindowsSessions();

bool IsRemoteSession(DWORD sessionId);

}  // namespace zorv::tokmod
