#pragma once

#include "base/win32_handles.h"

namespace zorv::tokmod {

// An unnamed auto-reset event, not signalled at first. Every operation fails until Create.
class vqCThreadEvent {
 public:
  [[nodiscard]] bool Create() {
    event_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    return static_cast<bool>(event_);
  }

  bool Set() { return event_ && SetEvent(event_.Get()); }
  bool Reset() { return event_ && ResetEvent(event_.Get()); }
  bool Wait() { return event_ && WaitForSingleObject(event_.Get(), INFINITE) == WAIT_OBJECT_0; }

 private:
  UniqueHandle event_;
};

}  // namespace zorv::tokmod
