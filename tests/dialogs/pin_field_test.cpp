/*
 * Checks that a CSecEdit field keeps the typed PIN to itself while its window holds nothing but
 * stars. PinFieldHost runs a real window with an edit control and a message loop on its own
 * thread, and the tests act on it from outside through WindowDriver. Edits arrive there as posted
 * messages, so Pin and Notifications first call Sync, which waits until the window thread has
 * worked through its queue. The case table describes its edits as small functions that are
 * replayed on a fresh host.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "base/text.h"
#include "base/win32_handles.h"
#include "tests/support/window_driver.h"
#include "tokmod/providers/ui/sec_edit.h"

namespace zorv::test {
namespace {

using tokmod::CSecEdit;

// A window with a CSecEdit field, on a thread of its own as in a dialog.
class PinFieldHost {
 public:
  PinFieldHost() {
    std::promise<void> ready;
    // Started in the body, not in the initializer list: thread_ is declared before the members
    // that Run writes, and here they have all been initialised.
    thread_ = std::thread([&] { Run(ready); });
    ready.get_future().wait();
  }
  ~PinFieldHost() {
    // The quit message ends the loop in Run, which then destroys the window on the thread that
    // created it, as Windows demands. The join keeps the members alive until that is done.
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }

  WindowDriver Window() const { return WindowDriver(window_); }
  WindowDriver Field() const { return WindowDriver(edit_); }
  // Once the field has handled everything posted to it so far.
  std::wstring Pin() const {
    Sync();
    const SecureWString pin = field_.GetText();
    return {pin.begin(), pin.end()};
  }
  std::vector<std::pair<WORD, HWND>> Notifications() const {
    // The window thread appends to this list, so it is copied after that thread has caught up.
    Sync();
    return notifications_;
  }

 private:
  // Sent messages overtake posted ones, so this posts.
  void Sync() const {
    const UniqueHandle done(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // Windows of one thread share a queue, so posting to the parent also waits for what was posted
    // to the edit control before. The event handle travels in lParam and Procedure sets it.
    PostMessageW(window_, kSync, 0, reinterpret_cast<LPARAM>(done.Get()));
    EXPECT_EQ(WaitForSingleObject(done.Get(), kDeadline.count() * 1000), WAIT_OBJECT_0);
  }

  static constexpr UINT kSync = WM_APP;

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kSync) SetEvent(reinterpret_cast<HANDLE>(lParam));
    // Null for the messages that arrive while the window is being created, before Run has stored
    // the pointer.
    auto* host = reinterpret_cast<PinFieldHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (host && message == WM_COMMAND && HIWORD(wParam) == tokmod::SEN_CHANGE) {
      host->notifications_.emplace_back(HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  void Run(std::promise<void>& ready) {
    threadId_ = GetCurrentThreadId();
    const WNDCLASSW type = {.lpfnWndProc = Procedure, .lpszClassName = L"PinFieldHost"};
    // The class stays registered for the process, so for a second host this fails and the window
    // is made from the existing class. Procedure finds its host through the window, not the class.
    RegisterClassW(&type);
    window_ = CreateWindowExW(0, L"PinFieldHost", L"PIN field", WS_POPUP | WS_VISIBLE | WS_CAPTION,
                              100, 100, 240, 80, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    edit_ =
        CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10,
                        10, 200, 22, window_, reinterpret_cast<HMENU>(1000), nullptr, nullptr);
    // An ASSERT would return from Run before the promise is set and leave the constructor waiting
    // for ever.
    EXPECT_TRUE(field_.Attach(edit_));
    SetForegroundWindow(window_);
    SetFocus(edit_);
    // Comes last, since the tests use the handles and the attached field as soon as the
    // constructor returns.
    ready.set_value();
    for (MSG message; GetMessageW(&message, nullptr, 0, 0) > 0;) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    DestroyWindow(window_);
  }

  std::thread thread_;
  DWORD threadId_ = 0;
  HWND window_ = nullptr, edit_ = nullptr;
  CSecEdit field_;
  std::vector<std::pair<WORD, HWND>> notifications_;
};

using Edit = std::function<void(const WindowDriver& field)>;

// This and the next three build one step of a case; they copy their arguments because the step
// runs later.
Edit Typing(std::wstring text) {
  return [=](const WindowDriver& field) { field.Type(text); };
}
Edit Pressing(UINT key) {
  return [=](const WindowDriver& field) { field.Press(key); };
}
Edit Selecting(int start, int end) {
  return [=](const WindowDriver& field) { field.Post(EM_SETSEL, start, end); };
}
Edit Posting(UINT message) {
  return [=](const WindowDriver& field) { field.Post(message); };
}

// Selecting(1, 3) marks "bc" in "abcd", so typing X gives "aXd". The characters \x16, \x18 and
// \x1A are what Ctrl+V, Ctrl+X and Ctrl+Z produce; like the matching messages they must change
// nothing. In the last case the two characters beyond ASCII are dropped and the rest is kept.
TEST(PinField, EveryEditEndsInTheRightPin) {
  const struct {
    const char* name;
    std::vector<Edit> edits;
    std::wstring pin;
  } cases[] = {
      {"typing", {Typing(L"aB3$")}, L"aB3$"},
      {"backspace", {Typing(L"abcd\b\b")}, L"ab"},
      {"backspace at the start", {Typing(L"abcd"), Pressing(VK_HOME), Typing(L"\b")}, L"abcd"},
      {"Delete after Home", {Typing(L"abcd"), Pressing(VK_HOME), Pressing(VK_DELETE)}, L"bcd"},
      {"Delete at the end", {Typing(L"abcd"), Pressing(VK_DELETE)}, L"abcd"},
      {"inserting after Home", {Typing(L"bcd"), Pressing(VK_HOME), Typing(L"a")}, L"abcd"},
      {"typing over a selection", {Typing(L"abcd"), Selecting(1, 3), Typing(L"X")}, L"aXd"},
      {"deleting a selection", {Typing(L"abcd"), Selecting(0, 2), Pressing(VK_DELETE)}, L"cd"},
      {"paste", {Typing(L"ab"), Posting(WM_PASTE), Typing(L"\x16")}, L"ab"},
      {"cut", {Typing(L"abcd"), Selecting(0, -1), Posting(WM_CUT), Typing(L"\x18")}, L"abcd"},
      {"clear", {Typing(L"abcd"), Selecting(0, -1), Posting(WM_CLEAR)}, L"abcd"},
      {"undo", {Typing(L"abcd\b"), Posting(EM_UNDO), Typing(L"\x1A")}, L"abc"},
      {"beyond ASCII", {Typing(L"ab\u00e9\u4e2dc")}, L"abc"},
  };
  for (const auto& [name, edits, pin] : cases) {
    SCOPED_TRACE(name);
    const PinFieldHost host;
    for (const Edit& edit : edits) edit(host.Field());
    EXPECT_EQ(host.Pin(), pin);
    EXPECT_EQ(host.Field().Text(), std::wstring(pin.size(), L'*'));
  }
}

TEST(PinField, KeysGoThroughTheHookAndTheWindowSeesOnlyStars) {
  const PinFieldHost host;
  host.Field().PressKeys(L"Ab1!");
  // Pin waits for posted messages alone, so this polls until the pressed keys have come through.
  ASSERT_TRUE(WaitUntil([&] { return host.Pin() == L"Ab1!"; })) << "got " << WideToUtf8(host.Pin());
  EXPECT_EQ(host.Field().Text(), L"****");
}

TEST(PinField, AFullFieldTakesNothingAndSaysNothing) {
  const PinFieldHost host;
  host.Field().Send(EM_LIMITTEXT, 4);
  host.Field().Type(L"abcd");
  ASSERT_EQ(host.Pin(), L"abcd");
  // Counted after the fourth character, so the refused fifth must add no notification.
  const size_t notices = host.Notifications().size();
  host.Field().Type(L"e");
  EXPECT_EQ(host.Pin(), L"abcd");
  EXPECT_EQ(host.Notifications().size(), notices);
  EXPECT_EQ(host.Notifications().back(), std::make_pair(tokmod::SEN_CHANGE, host.Field().Handle()));
}

}  // namespace
}  // namespace zorv::test
