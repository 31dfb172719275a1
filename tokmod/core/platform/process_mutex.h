#pragma once

#include <string>

#include "base/win32_handles.h"
#include "tokmod/core/platform/kernel_names.h"
#include "tokmod/core/platform/platform_result.h"

namespace zorv::tokmod {

// A named mutex that all processes of a Windows session share. Its owner may take it again.
class CProcessMutex {
 public:
  // Creates the mutex, or opens the one that exists. Does nothing while a handle is held.
  PlatformResult Create(const std::wstring& name);
  PlatformResult Open(const std::wstring& name, SessionChoice session = kOwnSession);

  // Also takes over a mutex whose owner died; WasAbandoned then says so until the next Wait.
  PlatformResult Wait(DWORD milliseconds = INFINITE);
  bool WasAbandoned() const { return abandoned_; }
  void Release();

 private:
  UniqueHandle mutex_;
  bool abandoned_ = false;
};

// Holds a CProcessMutex for a scope; false when it could not be taken.
class ProcessMutexHolder {
 public:
  explicit ProcessMutexHolder(CProcessMutex& mutex, DWORD milliseconds = INFINITE)
      : held_(mutex.Wait(milliseconds) == PlatformResult::kOk ? &mutex : nullptr) {}

  explicit operator bool() const { return static_cast<bool>(held_); }

 private:
  static void Release(CProcessMutex* mutex) { mutex->Release(); }

  UniqueResource<CProcessMutex*, Release> held_;
};

}  // namespace zorv::tokmod
