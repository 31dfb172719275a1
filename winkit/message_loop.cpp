#include "winkit/message_loop.h"

#include "winkit/window.h"

namespace zorv::winkit {
namespace {

HWND ParentOfChild(HWND handle) {
  return GetWindowLongW(handle, GWL_STYLE) & WS_CHILD ? GetParent(handle) : nullptr;
}

bool PreTranslate(MSG& message) {
  for (HWND handle = message.hwnd; handle; handle = ParentOfChild(handle)) {
    Window* window = Window::FromHandle(handle);
    if (window && window->PreTranslateMessage(message)) return true;
  }
  return false;
}

}  // namespace

bool PumpMessage() {
  MSG message = {};
  if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
    PostQuitMessage(static_cast<int>(message.wParam));
    return false;
  }
  if (!PreTranslate(message)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

void RunMessageLoop() {
  while (PumpMessage()) {
  }
}

}  // namespace zorv::winkit
