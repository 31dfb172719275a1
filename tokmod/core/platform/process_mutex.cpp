#include "tokmod/core/platform/process_mutex.h"

namespace zorv::tokmod {

PlatformResult CProcessMutex::Create(const std::wstring& name) {
  if (mutex_) return PlatformResult::kOk;
  mutex_ = CreateKernelObject(name, [](SECURITY_ATTRIBUTES* security, const wchar_t* fullName) {
    return CreateMutexW(security, FALSE, fullName);
  });
  // A sandboxed process may open what it may not create.
  return mutex_ || Open(name) == PlatformResult::kOk ? PlatformResult::kOk
                                                     : PlatformResult::kFailed;
}

PlatformResult CProcessMutex::Open(const std::wstring& name, SessionChoice session) {
  if (!mutex_) {
    mutex_.Reset(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, KernelObjectName(name, session).c_str()));
  }
  return mutex_ ? PlatformResult::kOk : PlatformResult::kOpenFailed;
}

PlatformResult CProcessMutex::Wait(DWORD milliseconds) {
  if (!mutex_) return PlatformResult::kNoHandle;
  const DWORD outcome = WaitForSingleObject(mutex_.Get(), milliseconds);
  if (outcome != WAIT_OBJECT_0 && outcome != WAIT_ABANDONED) return PlatformResult::kFailed;
  abandoned_ = outcome == WAIT_ABANDONED;
  return PlatformResult::kOk;
}

void CProcessMutex::Release() {
  if (mutex_) ReleaseMutex(mutex_.Get());
}

}  // namespace zorv::tokmod
