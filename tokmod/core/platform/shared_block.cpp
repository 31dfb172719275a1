#include "tokmod/core/platform/shared_block.h"

#include "tokmod/core/platform/windows_session.h"

namespace zorv::tokmod {
namespace {

// Two sessions may each hold their own mutex and want the other's, so this wait has an end.
constexpr DWORD kOtherSessionWaitMs = 5000;

}  // namespace

SharedBlock::SharedBlock(std::wstring blockName, std::wstring mutexName, size_t size, Reach reach)
    : blockName_(std::move(blockName)),
      mutexName_(std::move(mutexName)),
      size_(size),
      reach_(reach) {}

MutableByteView SharedBlock::Lock() {
  if (mutex_.Create(mutexName_) != PlatformResult::kOk || mutex_.Wait() != PlatformResult::kOk) {
    return {};
  }
  ScopeExit release([&] { mutex_.Release(); });
  if (memory_.View().empty()) Map();
  if (!memory_.View().empty()) release.Dismiss();
  return memory_.View();
}

void SharedBlock::Unlock() {
  try {
    SyncSessionCopies(Direction::kOut);
  } catch (const std::bad_alloc&) {
    // Destructors call this, and the mutex must be given back whatever happens.
  }
  UnlockNoSync();
}

void SharedBlock::UnlockNoSync() { mutex_.Release(); }

void SharedBlock::Map() {
  if (memory_.Open(blockName_, size_) == PlatformResult::kOk) return;
  if (memory_.Create(blockName_, size_) == PlatformResult::kOk) SyncSessionCopies(Direction::kIn);
}

void SharedBlock::SyncSessionCopies(Direction direction) {
  if (reach_ == Reach::kOwnSession) return;
  // A remote session has readers of its own.
  const auto own = GetCallerSessionId();
  if (!own || IsRemoteSession(*own)) return;
  for (const DWORD id : ListWindowsSessions().value_or(std::vector<DWORD>())) {
    if (id == *own || IsRemoteSession(id)) continue;
    if (SyncWith(id, direction) && direction == Direction::kIn) return;
  }
}

bool SharedBlock::SyncWith(DWORD sessionId, Direction direction) {
  CShareMem other;
  CProcessMutex otherMutex;
  if (other.Open(blockName_, size_, sessionId) != PlatformResult::kOk ||
      otherMutex.Open(mutexName_, sessionId) != PlatformResult::kOk) {
    return false;
  }
  const ProcessMutexHolder held(otherMutex, kOtherSessionWaitMs);
  if (!held) return false;
  if (direction == Direction::kIn) {
    std::ranges::copy(other.View(), memory_.View().begin());
  } else {
    std::ranges::copy(memory_.View(), other.View().begin());
  }
  return true;
}

}  // namespace zorv::tokmod
