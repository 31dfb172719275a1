#include "winkit/dialog_thread.h"

#include <future>

#include "winkit/message_loop.h"

namespace zorv::winkit {

DialogThread::DialogThread(Dialog& dialog) {
  std::promise<DWORD> started;
  std::future<DWORD> threadId = started.get_future();
  thread_ = std::thread([&dialog, started = std::move(started)]() mutable {
    const bool created = dialog.Create(nullptr);
    started.set_value(GetCurrentThreadId());
    if (created) RunMessageLoop();
    dialog.Destroy();
  });
  threadId_ = threadId.get();
}

DialogThread::~DialogThread() {
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  thread_.join();
}

}  // namespace zorv::winkit
