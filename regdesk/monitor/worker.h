#pragma once

#include <functional>
#include <future>
#include <thread>

#include "base/win32_handles.h"

namespace zorv::regdesk {

// A thread that is asked to stop, and is given up on if it does not: it may be held in a prompt of
// Windows' own. So a worker, and all that its thread uses, must last until the process ends.
class Worker {
 public:
  void Start(std::function<void()> procedure) {
    std::packaged_task<void()> task(std::move(procedure));
    m_ended = task.get_future();
    std::thread(std::move(task)).detach();
  }

  // For the thread itself: false as soon as it is to stop.
  bool Pause(DWORD milliseconds) const {
    return WaitForSingleObject(m_stop.Get(), milliseconds) == WAIT_TIMEOUT;
  }

  void RequestStop() { SetEvent(m_stop.Get()); }

  // True when the thread has ended, or never ran.
  bool Wait(std::chrono::milliseconds limit) const {
    return !m_ended.valid() || m_ended.wait_for(limit) == std::future_status::ready;
  }

 private:
  UniqueHandle m_stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::future<void> m_ended;
};

}  // namespace zorv::regdesk
