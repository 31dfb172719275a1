/*
 * Gives the pages their shared behaviour: the count of running handlers, messages to the main
 * window, Enter handling and access to the current token. ReadPinLimits builds on
 * TokenWithSession, so it too may show a warning before it fails.
 */
#include "tokdesk/pages/page.h"

#include "tokdesk/controls/skin.h"
#include "tokdesk/controls/window_names.h"
#include "tokdesk/res/resource.h"
#include "winkit/message_loop.h"

namespace zorv::tokdesk {
namespace {

// A count and not a flag, because handlers nest: a message box inside one can deliver another
// message to a page. The count then goes 1, 2, 1, and the outer handler still shows as running.
thread_local int runningPageHandlers = 0;

}  // namespace

bool PageHandlerRunning() { return runningPageHandlers > 0; }

LRESULT CPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  ++runningPageHandlers;
  const LRESULT result = Dialog::WindowProc(message, wParam, lParam);
  --runningPageHandlers;
  return result;
}

HWND MainWindow() { return FindWindowW(kMainWindowClass, nullptr); }

void PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) {
  // Without a main window the message is dropped silently.
  if (const HWND main = MainWindow()) PostMessageW(main, message, wParam, lParam);
}

void CPage::BindButton(CSkinButton& button, int id, desk::LangText text) {
  Bind(button, id);
  button.SetImages({IMG_BUTTON, IMG_BUTTON_HOVER});
  button.SetTextColour(kWhite);
  button.SetText(desk::GetLangText(text));
}

bool CPage::PreTranslateMessage(MSG& message) {
  if (!winkit::IsKeyDown(message, VK_RETURN)) return false;
  OnEnter();
  return true;
}

CSlotToken* CPage::TokenWithSession(desk::LangText noToken) {
  CSlotToken* token = CurrentToken();
  if (!token) {
    ShowWarning(noToken);
    return nullptr;
  }
  if (token->EnsureSession() != CKR_OK) {
    ShowWarning({5038, L"The token has been removed. "});
    return nullptr;
  }
  return token;
}

bool CPage::ReadPinLimits(PinLimits& limits) {
  CSlotToken* token = TokenWithSession();
  CK_TOKEN_INFO info;
  // On failure `limits` keeps what the caller had in it.
  if (!token || token->GetTokenInfo(info) != CKR_OK) return false;
  limits = {info.ulMinPinLen, info.ulMaxPinLen};
  return true;
}

bool CPage::OnInitDialog() {
  SetBackground(kWhite);
  return true;
}

}  // namespace zorv::tokdesk
