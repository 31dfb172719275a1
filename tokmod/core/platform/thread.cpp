#include "tokmod/core/platform/thread.h"

#include <process.h>

namespace zorv::tokmod {
namespace {

bool IsSignalled(const UniqueHandle& object, DWORD milliseconds = 0) {
  return WaitForSingleObject(object.Get(), milliseconds) == WAIT_OBJECT_0;
}

bool PinOwnModule() {
  static const wchar_t anchor = 0;
  HMODULE module;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            &anchor, &module);
}

}  // namespace

PlatformResult Thread::Start(std::function<void()> procedure, std::function<void()> wake) {
  if (IsRunning()) return PlatformResult::kAlreadyThere;
  stopRequested_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stopRequested_ || !PinOwnModule()) return PlatformResult::kFailed;
  procedure_ = std::move(procedure);
  wake_ = std::move(wake);
  thread_.Reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Trampoline, this, 0, nullptr)));
  return thread_ ? PlatformResult::kOk : PlatformResult::kFailed;
}

void Thread::Stop(DWORD milliseconds) {
  if (IsRunning()) {
    SetEvent(stopRequested_.Get());
    if (wake_) wake_();
    if (!IsSignalled(thread_, milliseconds)) TerminateThread(thread_.Get(), 0);
  }
  thread_.Reset();
}

bool Thread::IsRunning() const { return thread_ && !IsSignalled(thread_); }

bool Thread::IsStopRequested() const { return IsSignalled(stopRequested_); }

bool Thread::WaitFor(HANDLE object, DWORD milliseconds) const {
  const HANDLE objects[] = {stopRequested_.Get(), object};
  return WaitForMultipleObjects(2, objects, FALSE, milliseconds) == WAIT_OBJECT_0 + 1;
}

bool Thread::Pause(DWORD milliseconds) const { return !IsSignalled(stopRequested_, milliseconds); }

unsigned __stdcall Thread::Trampoline(void* self) {
  try {
    static_cast<Thread*>(self)->procedure_();
    return 0;
  } catch (...) {
    return 1;  // An exception that left the thread would end the host.
  }
}

}  // namespace zorv::tokmod
