#pragma once

#include <mutex>

#include "base/win32.h"

namespace zorv::tokmod {

// The lock within one process. The thread that holds it may take it again.
class ThreadMutex {
 public:
  ThreadMutex() { InitializeCriticalSection(&section_); }
  ThreadMutex(const ThreadMutex&) = delete;
  ThreadMutex& operator=(const ThreadMutex&) = delete;
  ~ThreadMutex() { DeleteCriticalSection(&section_); }

  void lock() { EnterCriticalSection(&section_); }
  void unlock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

using ThreadMutexHolder = std::lock_guard<ThreadMutex>;

}  // namespace zorv::tokmod
