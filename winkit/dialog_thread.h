#pragma once

#include <thread>

#include "winkit/dialog.h"

namespace zorv::winkit {

// A second user-interface thread that runs one modeless dialog, which therefore stays alive while
// the first thread is busy. The dialog's window exists from construction to destruction.
class DialogThread {
 public:
  explicit DialogThread(Dialog& dialog);
  ~DialogThread();

 private:
  DWORD threadId_ = 0;
  std::thread thread_;
};

}  // namespace zorv::winkit
