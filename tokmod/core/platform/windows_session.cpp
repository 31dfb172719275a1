#include "tokmod/core/platform/windows_session.h"

#include <atomic>
#include <span>

#include "base/win32_handles.h"

#include <wtsapi32.h>

namespace zorv::tokmod {
namespace {

template <typename T>
using UniqueWtsMemory = UniqueResource<T*, WTSFreeMemory>;

struct ScopedSession {
  bool active = false;
  std::optional<DWORD> id;
};

thread_local ScopedSession scoped;

std::optional<DWORD> SessionIdOf(HANDLE opened) {
  const UniqueHandle token(opened);
  DWORD id, size;
  if (!GetTokenInformation(token.Get(), TokenSessionId, &id, sizeof id, &size)) return std::nullopt;
  return id;
}

// A process stays in the session that it was started in; only a thread's impersonation moves it.
// A look-up that failed is tried again next time.
std::optional<DWORD> ProcessSessionId() {
  constexpr int64_t kUnknown = -1;
  static std::atomic<int64_t> known = kUnknown;
  if (const int64_t id = known; id != kUnknown) return static_cast<DWORD>(id);
  HANDLE opened;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_READ, &opened)) return std::nullopt;
  const std::optional<DWORD> id = SessionIdOf(opened);
  if (id) known = *id;
  return id;
}

std::optional<DWORD> LookUpCallerSessionId() {
  HANDLE opened;
  if (OpenThreadToken(GetCurrentThread(), TOKEN_READ, TRUE, &opened)) return SessionIdOf(opened);
  return ProcessSessionId();
}

}  // namespace

std::optional<DWORD> GetCallerSessionId() {
  return scoped.active ? scoped.id : LookUpCallerSessionId();
}

CallerSessionScope::CallerSessionScope() : outermost_(!scoped.active) {
  if (outermost_) scoped = {true, LookUpCallerSessionId()};
}

CallerSessionScope::~CallerSessionScope() {
  if (outermost_) scoped = {};
}

std::optional<std::vector<DWORD>> ListWindowsSessions() {
  UniqueWtsMemory<WTS_SESSION_INFOW> sessions;
  DWORD count = 0;
  if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, sessions.Receive(), &count)) {
    return std::nullopt;
  }
  std::vector<DWORD> ids;
  for (const auto& session : std::span(sessions.Get(), count)) ids.push_back(session.SessionId);
  return ids;
}

bool IsRemoteSession(DWORD sessionId) {
  constexpr USHORT kIca = 1, kRdp = 2;
  UniqueWtsMemory<wchar_t> answer;
  DWORD size = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, sessionId, WTSClientProtocolType,
                                   answer.Receive(), &size) ||
      size < sizeof(USHORT)) {
    return false;
  }
  const USHORT protocol = *answer.Get();
  return protocol == kIca || protocol == kRdp;
}

}  // namespace zorv::tokmod
