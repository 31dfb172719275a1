#pragma once

#include <functional>

#include "base/win32_handles.h"
#include "tokmod/core/platform/platform_result.h"

namespace zorv::tokmod {

// One worker thread, which can be started again after it has ended. Its owner serialises Start and
// Stop.
//
// The first start pins the library in its process: a host may unload us under the loader lock,
// where no thread can be joined. So nothing that owns a Thread may be destroyed at process exit.
class Thread {
 public:
  // How long the library lets a thread take to end.
  static constexpr DWORD kStopLimitMs = 3000;

  Thread() = default;
  ~Thread() { Stop(INFINITE); }

  // `wake` interrupts a wait of the procedure that WaitFor and Pause do not cover.
  PlatformResult Start(std::function<void()> procedure, std::function<void()> wake = {});

  // Asks the thread to end, and terminates it when it has not done so in time.
  void Stop(DWORD milliseconds);

  bool IsRunning() const;

  // Signalled when the thread has ended; valid from Start to Stop.
  HANDLE Handle() const { return thread_.Get(); }

  // For the procedure. Both waits end early, with false, when a stop is requested.
  bool IsStopRequested() const;
  bool WaitFor(HANDLE object, DWORD milliseconds) const;
  bool Pause(DWORD milliseconds) const;

 private:
  static unsigned __stdcall Trampoline(void* self);

  UniqueHandle thread_;
  UniqueHandle stopRequested_;
  std::function<void()> procedure_;
  std::function<void()> wake_;
};

}  // namespace zorv::tokmod
