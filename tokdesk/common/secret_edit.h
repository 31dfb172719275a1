#pragma once

#include "winkit/window.h"

namespace zorv::desk {

// An edit for a PIN or password, which leaves no copy of it behind.
class CSecretEdit : public winkit::Window {
 public:
  // Merely emptying the edit would leave the text in its buffer. The parent hears of the change.
  void Wipe() {
    SetText(std::wstring(TextLength(), L' '));
    SetText(L"");
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_DESTROY) Wipe();
    return Window::WindowProc(message, wParam, lParam);
  }
};

}  // namespace zorv::desk
