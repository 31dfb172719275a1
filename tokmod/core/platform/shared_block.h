#pragma once

#include <string>

#include "tokmod/core/platform/process_mutex.h"
#include "tokmod/core/platform/share_mem.h"

namespace zorv::tokmod {

// Named shared memory with its mutex. Any process can write to it: trust nothing that it holds.
class SharedBlock {
 public:
  // Each Windows session has a block of its own. With kLocalSessions, a new block starts as a copy
  // of another local session's, and Unlock copies it out to them.
  enum class Reach { kOwnSession, kLocalSessions };

  SharedBlock(std::wstring blockName, std::wstring mutexName, size_t size,
              Reach reach = Reach::kLocalSessions);

  // The block, zeroed when it is new. Empty on failure, and then nothing is held. Locks nest.
  [[nodiscard]] MutableByteView Lock();
  void Unlock();
  void UnlockNoSync();

  // Whether the last Lock took over from a process that died, perhaps in the middle of a change.
  bool WasAbandoned() const { return mutex_.WasAbandoned(); }

 private:
  enum class Direction { kIn, kOut };

  void Map();
  void SyncSessionCopies(Direction direction);
  bool SyncWith(DWORD sessionId, Direction direction);

  const std::wstring blockName_;
  const std::wstring mutexName_;
  const size_t size_;
  const Reach reach_;
  CShareMem memory_;
  CProcessMutex mutex_;
};

// Holds a SharedBlock for a scope; false when it could not be taken.
class SharedBlockLock {
 public:
  explicit SharedBlockLock(SharedBlock& block) : block_(block), view_(block.Lock()) {}
  SharedBlockLock(const SharedBlockLock&) = delete;
  ~SharedBlockLock() {
    if (*this) changed_ ? block_.Unlock() : block_.UnlockNoSync();
  }

  explicit operator bool() const { return !view_.empty(); }
  MutableByteView View() const { return view_; }

  // Has the block copied to the other sessions at the end.
  void MarkChanged() { changed_ = true; }

 private:
  SharedBlock& block_;
  const MutableByteView view_;
  bool changed_ = false;
};

}  // namespace zorv::tokmod
