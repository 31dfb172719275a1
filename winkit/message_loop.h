#pragma once

#include "base/win32.h"

namespace zorv::winkit {

// Waits for one message of the calling thread and delivers it, after offering it to the
// PreTranslateMessage of its window and of that window's parents. False for WM_QUIT, which is
// posted again so that the loops further out end too.
bool PumpMessage();

// Delivers messages until WM_QUIT.
void RunMessageLoop();

inline bool IsKeyDown(const MSG& message, WPARAM key) {
  return message.message == WM_KEYDOWN && message.wParam == key;
}

}  // namespace zorv::winkit
