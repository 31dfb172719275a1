/*
 * Opens message boxes on threads of their own, drives them from the test thread with keys, clicks
 * and messages, and checks the number each box returns. OpenBox starts the box and waits for its
 * window; Result waits until that window has closed and then fetches the answer. Boxes are found
 * by their title, so one has to be gone before the next is opened.
 */
#include "tokdesk/controls/message_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "tests/support/window_driver.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using namespace desk;
using test::WindowDriver;

// Returned when WM_CLOSE_MESSAGEBOX ends a plain box, which tells that the key before it had left
// the box open.
constexpr int kStaysOpen = -2;

// A box on a thread of its own.
class OpenBox : public WindowDriver {
 public:
  // With a deferred launch the box would not start before get(), and the window awaited in the
  // body would not appear.
  explicit OpenBox(std::function<int()> show) : result_(std::async(std::launch::async, show)) {
    WindowDriver::operator=(Await({.title = kMessageBoxTitle}));
  }
  // Copies its arguments, because the box goes on running after this constructor returns, when a
  // temporary text is already gone.
  explicit OpenBox(UINT style, const std::wstring& text = L"Go on?", unsigned countdown = 0)
      : OpenBox([=] { return ShowMessageBox(text, style, countdown); }) {}
  // The destructor of a future from std::async blocks until its task ends, so a box that is still
  // open has to be told to close first.
  ~OpenBox() { Post(WM_CLOSE_MESSAGEBOX); }

  // Call it once per box: get() leaves the future without a result.
  int Result() {
    AwaitClosed();
    return result_.get();
  }

 private:
  std::future<int> result_;
};

// With the standard buttons, as the tray program has them.
int ShowPlainBox(UINT style) {
  return CMessageBoxDialog({.templateId = IDD_MESSAGE_BOX,
                            .title = kMessageBoxTitle,
                            .closeMessage = WM_CLOSE_MESSAGEBOX,
                            .closeResult = kStaysOpen},
                           L"Go on?", style)
      .DoModal(nullptr);
}

TEST(MessageBoxTest, EachButtonSetAnswersEnterAndEscape) {
  // MB_DEFBUTTON4 on a set of three buttons names none of them, and Enter then gives the first,
  // IDYES. MB_DEFBUTTON3 on Abort, Retry, Ignore gives IDIGNORE.
  const struct {
    UINT style;
    std::vector<std::wstring> buttons;
    int enter, escape;
  } sets[] = {
      {MB_OK, {L"&Ok"}, IDOK, IDOK},
      {MB_OKCANCEL | MB_HELP, {L"&Ok", L"&Cancel", L"&Help"}, IDOK, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3,
       {L"&Abort", L"&Retry", L"&Ignore"},
       IDIGNORE,
       kStaysOpen},
      {MB_YESNOCANCEL | MBF_YES_TO_ALL,
       {L"&Yes", L"Yes to &all", L"&No", L"&Cancel"},
       IDYES,
       IDCANCEL},
      {MB_YESNO | MBF_NO_TO_ALL | MB_DEFBUTTON4,
       {L"&Yes", L"&No", L"No to a&ll"},
       IDYES,
       kStaysOpen},
      {MB_RETRYCANCEL, {L"&Retry", L"&Cancel"}, IDRETRY, IDCANCEL},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2,
       {L"&Cancel", L"&Retry", L"&Continue"},
       IDTRYAGAIN,
       IDCANCEL},
      {MB_CONTINUEABORT, {L"&Continue", L"&Abort"}, IDCONTINUE, kStaysOpen},
      {MB_SKIPSKIPALLCANCEL, {L"&Skip", L"Skip &all", L"&Cancel"}, IDSKIP, IDCANCEL},
      {MB_IGNOREIGNOREALLCANCEL, {L"&Ignore", L"Ignore &all", L"&Cancel"}, IDIGNORE, IDCANCEL}};
  for (const auto& set : sets) {
    for (UINT key : {VK_RETURN, VK_ESCAPE}) {
      OpenBox box([&] { return ShowPlainBox(set.style); });
      const std::vector<std::wstring> texts = box.Texts();
      // The first text does not belong to a button, so the comparison starts at the second.
      EXPECT_EQ(std::vector(texts.begin() + 1, texts.end()), set.buttons);
      box.Press(key);
      // Has to follow the key. If the key was answered, this comes too late to change the result;
      // if not, as with Escape on Abort, Retry, Ignore, it ends the box with kStaysOpen.
      box.Post(WM_CLOSE_MESSAGEBOX);
      EXPECT_EQ(box.Result(), key == VK_RETURN ? set.enter : set.escape) << std::hex << set.style;
    }
  }
}

TEST(MessageBoxTest, TheSkinnedBoxGivesItsOwnResults) {
  using Action = void (*)(const WindowDriver&);
  const Action enter = [](const WindowDriver& box) { box.Press(VK_RETURN); };
  const Action escape = [](const WindowDriver& box) { box.Press(VK_ESCAPE); };
  const Action close = [](const WindowDriver& box) { box.Close(); };
  const Action dismiss = [](const WindowDriver& box) { box.Send(WM_CLOSE_MESSAGEBOX); };
  const Action clickYes = [](const WindowDriver& box) { box.Control(IDC_MESSAGE_YES).Click(); };
  const Action enterOnNo = [](const WindowDriver& box) {
    box.Press(VK_TAB);
    // Enter acts on the focused button, so the focus must have reached No before the key is sent.
    ASSERT_TRUE(test::WaitUntil([&] { return box.FocusedId() == IDC_MESSAGE_NO; }));
    box.Press(VK_RETURN);
  };
  // Escape and closing the window count as No to a question, while WM_CLOSE_MESSAGEBOX gives
  // IDCANCEL.
  const std::tuple<UINT, Action, int> cases[] = {
      {kNoticeStyle, enter, IDC_MESSAGE_OK},  {MB_ICONERROR, escape, IDC_MESSAGE_OK},
      {kQuestionStyle, clickYes, kAnswerYes}, {kQuestionStyle, enterOnNo, kAnswerNo},
      {kQuestionStyle, escape, kAnswerNo},    {kQuestionStyle, close, kAnswerNo},
      {kQuestionStyle, dismiss, IDCANCEL},    {MB_OKCANCEL, enter, IDOK}};
  for (const auto& [style, action, result] : cases) {
    OpenBox box(style);
    action(box);
    EXPECT_EQ(box.Result(), result);
  }
}

TEST(MessageBoxTest, ALongTextWraps) {
  std::wstring text;
  for (int i = 0; i < 12; ++i) text += L"Keep the token & its PIN apart. ";
  const OpenBox box(MB_ICONWARNING | MB_YESNO | MBF_REMEMBER_DISPLAY, text);
  box.Screenshot("message_box");
  // On a screen 1920 pixels wide the box has to stay below 960 + 150 = 1110 pixels.
  EXPECT_LT(winkit::Width(box.ScreenRect()), GetSystemMetrics(SM_CXSCREEN) / 2 + 150);
}

TEST(MessageBoxTest, RemembersOnlyATickedAnswerOfTheHolder) {
  constexpr UINT kStyle = kQuestionStyle | MBF_REMEMBER_ANSWER;
  // The temporary box is destroyed at the end of the statement, which waits for its thread, so the
  // next box cannot be mistaken for it.
  OpenBox(kStyle).Send(WM_CLOSE_MESSAGEBOX);
  {
    OpenBox unticked(kStyle);
    // The box starts out ticked, so this click takes the tick away.
    unticked.Control(CMessageBoxDialog::kRememberCheckBoxId).Click();
    unticked.Control(IDC_MESSAGE_NO).Click();
    EXPECT_EQ(unticked.Result(), kAnswerNo);
  }
  OpenBox(kStyle).Control(IDC_MESSAGE_YES).Click();
  // Nobody answers these two. The same question returns the remembered Yes; the other one runs out
  // its countdown and gives kNoButton.
  EXPECT_EQ(ShowMessageBox(L"Go on?", kStyle, 1), kAnswerYes);
  EXPECT_EQ(ShowMessageBox(L"Another question?", kStyle, 1), kNoButton);
}

TEST(MessageBoxTest, HelpGoesToTheOwnerAndTheBoxStaysOpen) {
  constexpr DWORD kHelpId = 4711;
  // The owner notes the help it is asked for; it lives on the box's thread, as owners do.
  struct Owner : winkit::Window {
    // Written on the box's thread and read on the test's thread, hence atomic.
    std::atomic<DWORD> helpAsked = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message != WM_HELP) return Window::WindowProc(message, wParam, lParam);
      helpAsked = reinterpret_cast<const HELPINFO*>(lParam)->dwContextId;
      return TRUE;
    }
  } owner;
  OpenBox box([&] {
    // A window belongs to the thread that creates it, so the owner is created here and not in the
    // test's body.
    owner.Create({.className = L"Static", .style = WS_POPUP});
    return CMessageBoxDialog({.templateId = IDD_MESSAGE_BOX, .title = kMessageBoxTitle}, L"Go on?",
                             MB_OKCANCEL | MB_HELP, kHelpId)
        .DoModal(owner.Handle());
  });
  box.Control(IDHELP).Click();
  EXPECT_TRUE(test::WaitUntil([&] { return owner.helpAsked == kHelpId; }));
  ASSERT_TRUE(test::WaitUntil([&] { return box.FocusedId() == IDHELP; }));  // The click moved it.
  // Cleared so that the next wait can succeed only through a second request, the one made by
  // Enter.
  owner.helpAsked = 0;
  box.Press(VK_RETURN);
  EXPECT_TRUE(test::WaitUntil([&] { return owner.helpAsked == kHelpId; }));
  EXPECT_TRUE(box.FindControl(IDOK));
  box.Press(VK_ESCAPE);
  EXPECT_EQ(box.Result(), IDCANCEL);
}

TEST(MessageBoxTest, CountsDownToTheDefaultButton) {
  OpenBox box(MB_RETRYCANCEL, L"Go on?", 4);
  // No key is pressed. The caption of the default button carries the countdown, and when it runs
  // out the box answers with that button.
  box.Control(IDRETRY).AwaitText(L"&Retry = 1");
  EXPECT_EQ(box.Result(), IDRETRY);
}

}  // namespace
}  // namespace zorv::tokdesk
