#pragma once

#include <optional>
#include <vector>

#include "base/win32.h"

namespace zorv::tokmod {

// The Terminal Services session of the calling thread's token, or else of the process.
std::optional<DWORD> GetCallerSessionId();

// The sessions of this machine; nothing when Windows does not tell.
std::optional<std::vector<DWORD>> ListWindowsSessions();

bool IsRemoteSession(DWORD sessionId);

}  // namespace zorv::tokmod
