#pragma once

#include "tokdesk/controls/message_box.h"
#include "tokdesk/controls/skin_button.h"
#include "tokdesk/pages/page_messages.h"
#include "tokdesk/token/token_manager.h"
#include "winkit/dialog.h"

namespace zorv::tokdesk {

// How long a PIN may be; the token's own figures replace these.
struct PinLimits {
  size_t min = 8, max = 12;
};

// A page of the main window: a child dialog, made afresh each time it is shown. It finds the
// current token anew each time it acts, and keeps no pointer to it between messages.
class CPage : public winkit::Dialog {
 public:
  using Dialog::Dialog;

  // Enter is the page's to take; it never reaches the main window.
  bool PreTranslateMessage(MSG& message) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnInitDialog() override;
  virtual void OnEnter() {}
  void OnOK() override {}
  void OnCancel() override {}

  static CSlotToken* CurrentToken() { return CTokenManager::Instance().CurrentToken(); }
  // The current token with its session open; null once the user has been told that it is gone,
  // with `noToken` when no token is current.
  static CSlotToken* TokenWithSession(desk::LangText noToken = kTokenRemoved);
  // The PIN lengths that the current token takes; false when it cannot tell them.
  static bool ReadPinLimits(PinLimits& limits);
  // Binds one of the page's own buttons: the plain picture and white text.
  void BindButton(CSkinButton& button, int id, desk::LangText text);

 private:
  static constexpr desk::LangText kTokenRemoved = {5038, L"The token has been removed."};
};

// Whether a handler of some page runs on this thread, for instance in a message box of its own.
// The page and the token that it uses must stay until it returns.
bool PageHandlerRunning();

}  // namespace zorv::tokdesk
