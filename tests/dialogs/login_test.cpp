/*
 * Drives the login and change-PIN dialogs as a user would, against a simulated reader and card. A
 * test starts the dialog with Login, finds its window, types and clicks through WindowDriver, and
 * then collects the LoginOutcome with Finish once the dialog has ended. The outcome is compared
 * with the state of the card itself: its tries left, its command log and which PIN it accepts. One
 * test also starts a child process to see that a PIN change is heard outside the process that made
 * it.
 */
#include "base/text.h"
#include "tests/dialogs/dialog_fixture.h"
#include "tests/support/child_process.h"
#include "tokmod/providers/ui/soft_keyboard.h"

namespace zorv::test {
namespace {

using namespace std::chrono_literals;

// Upper case, lower case, a digit and a sign together, which the change dialog rates as high
// strength.
constexpr char kNewHolderPin[] = "Tr1cky-Pin";

WindowDriver AwaitLoginDialog() { return WindowDriver::Await({.title = kLoginTitle}); }

LoginOutcome Finish(DialogRun<LoginOutcome>& run) { return run.Get(); }

// Clicks a key of the soft keyboard that the dialog shows, by the layout that it uses.
void ClickSoftKey(const WindowDriver& dialog, wchar_t character) {
  RECT client = {};
  GetClientRect(dialog.Handle(), &client);
  CSoftKeyboard keyboard;
  keyboard.Layout(nullptr, CSoftKeyboard::AreaIn(client));
  const RECT key = keyboard.KeyRect(character).value();
  dialog.ClickAt((key.left + key.right) / 2, (key.top + key.bottom) / 2);
}

TEST_F(DialogTest, LoginIsEnabledOnlyAtAValidLength) {
  auto run = Login();
  const WindowDriver dialog = AwaitLoginDialog();
  dialog.Screenshot("login");
  const WindowDriver field = dialog.Control(kPinField), login = dialog.Control(kLoginButton);
  EXPECT_FALSE(login.IsEnabled());
  field.Type(std::wstring(kHolderPin.begin(), kHolderPin.end() - 1));
  // Waiting for the seven stars first makes sure that the typed keys have arrived before the
  // button is looked at.
  field.AwaitText(L"*******");
  EXPECT_FALSE(login.IsEnabled());
  field.Type(L"8");
  login.AwaitEnabled();
  // Eight characters are there already, so these five would make 13; the last one is dropped and
  // twelve stars remain.
  field.Type(L"9012X");  // past the twelve characters that a PIN may have
  field.AwaitText(L"************");
  field.Type(std::wstring(12, L'\b'));
  field.AwaitText(L"");
  field.Type(L"12345678");
  field.AwaitText(L"********");
  login.Click();
  const LoginOutcome outcome = Finish(run);
  EXPECT_EQ(outcome.result, IDOK);
  EXPECT_TRUE(outcome.loggedIn);
  EXPECT_TRUE(HolderLoggedIn());
}

TEST_F(DialogTest, CancelSpendsNoTry) {
  auto run = Login();
  const WindowDriver dialog = AwaitLoginDialog();
  dialog.Control(kPinField).Type(L"00000000");
  // Cleared after the typing and just before Cancel, so that an empty log at the end means that
  // cancelling sent the card nothing.
  card.ClearLog();
  dialog.Control(kCancelButton).Click();
  const LoginOutcome outcome = Finish(run);
  EXPECT_EQ(outcome.result, IDCANCEL);
  EXPECT_FALSE(outcome.loggedIn);
  EXPECT_EQ(card.UserTriesLeft(), 3);
  EXPECT_TRUE(card.Log().empty());
}

TEST_F(DialogTest, WrongPinsShowTheCountThenTheLock) {
  const struct {
    std::wstring message;
    int triesLeft;
  } attempts[] = {
      {L"User Pin is Wrong! Retry times : 2", 2},
      {L"User Pin is Wrong! Retry times : 1\n\nIf user PIN is still incorrect, user PIN will be "
       L"blocked!",
       1},
      {L"USBKEY PIN has been blocked!", 0},
  };
  auto run = Login();
  // The card starts with three tries. Each pass uses up one, and the dialog is awaited anew
  // because a wrong PIN brings it back with an empty field.
  for (const auto& [message, triesLeft] : attempts) {
    const WindowDriver dialog = AwaitLoginDialog();
    const WindowDriver field = dialog.Control(kPinField);
    EXPECT_EQ(field.Text(), L"") << "the field starts empty again";
    field.Type(L"00000000");
    dialog.Control(kLoginButton).Click();
    EXPECT_EQ(AcceptMessage(), message);
    EXPECT_EQ(card.UserTriesLeft(), triesLeft);
  }
  const LoginOutcome outcome = Finish(run);
  // A blocked PIN still ends the dialog with IDOK, so callers have to look at loggedIn and
  // blocked, not at the result alone.
  EXPECT_EQ(outcome.result, IDOK);
  EXPECT_TRUE(outcome.blocked);
  EXPECT_FALSE(outcome.loggedIn);
  EXPECT_EQ(outcome.error, SCARD_W_CARD_NOT_AUTHENTICATED);
}

// Takes the name of the reader and the name of the signal that tells the parent to go on. It
// returns at the first PinChanged event and records a failure if waiting ends without one.
CHILD_ROLE(AwaitPinChange) {
  const SlotPtr slot = AwaitToken(Utf8ToWide(arguments.at(0)));
  // Events already queued are used up without blocking before the signal is set, so the event
  // found below comes from what the parent does afterwards.
  for (SlotEvent event; Slots()->WaitForSlotEventEx(false, event) == CKR_OK;) continue;
  Signal(arguments.at(1)).Set();
  SlotEvent event;
  while (Slots()->WaitForSlotEventEx(true, event) == CKR_OK) {
    if (event.type == SlotEventType::PinChanged) return;
  }
  ADD_FAILURE() << "no PIN change was heard of";
}

TEST_F(DialogTest, ChangingThePinFollowsTheRulesAndTellsTheOtherProcesses) {
  const std::string ready = "pin-change-listener";
  const Signal listening(ready);
  ChildProcess listener = ChildProcess::StartRole("AwaitPinChange", {reader.Name(), ready});
  // The PIN must not change before the child listens, or the child could miss the event or throw
  // it away while it empties its queue.
  ASSERT_TRUE(listening.Wait());

  auto run = Login();
  const WindowDriver login = AwaitLoginDialog();
  login.Control(kPinField).Type(L"12345678");
  login.Control(kChangePinButton).Click();
  const WindowDriver change = WindowDriver::Await({.title = kChangeTitle});
  EXPECT_EQ(change.Control(kOldPin).Text(), L"********") << "the PIN typed so far is the old one";
  const WindowDriver ok = change.Control(IDOK);
  change.Control(kStrengthBox).Click();
  change.Control(kNewPin).Click();
  change.Control(kNewPin).Type(L"abcd");
  // The rating appears while typing: four letters of one kind count as low.
  change.Control(kStrengthLow);
  change.Control(kNewPin).Type(L"\b\b\b\b" + Utf8ToWide(kNewHolderPin));
  change.Control(kConfirmPin).Click();
  // Differs from the new PIN in its last character alone; the backspace and the n typed further
  // down correct it.
  change.Control(kConfirmPin).Type(L"Tr1cky-Pim");
  change.Control(kStrengthHigh);
  EXPECT_FALSE(change.FindControl(kStrengthLow));
  EXPECT_FALSE(ok.IsEnabled()) << "the confirmation differs";
  change.Screenshot("change_pin");
  change.Control(kConfirmPin).Type(L"\bn");
  ok.AwaitEnabled();
  ok.Click();

  const LoginOutcome outcome = Finish(run);
  EXPECT_TRUE(outcome.loggedIn);
  // The child leaves with 0 once it has seen the change, which ties its result to this test.
  EXPECT_EQ(listener.Wait(), 0u);
  EXPECT_EQ(TryPin(kNewHolderPin), CKR_OK);
  EXPECT_EQ(TryPin(kHolderPin), CKR_PIN_INCORRECT);
}

TEST_F(DialogTest, TheSoftKeyboardAloneLogsIn) {
  {
    // The inner block gives the slot up again before the dialog needs it. The PIN becomes one of
    // letters alone, as ClickSoftKey cannot find the shuffled digits, and the logout leaves the
    // login to the dialog.
    const LockedSlot slot = Open();
    ASSERT_EQ(LoginWithPin(*slot->GetAuthManager(), CKU_USER, AsBytes(kHolderPin)), CKR_OK);
    PinId id = 0;
    ASSERT_EQ(slot->GetAuthManager()->UserTypeToPinId(CKU_USER, id), CKR_OK);
    ASSERT_EQ(slot->GetAuthManager()->ChangePin(id, HashPin(AsBytes(kHolderPin)),
                                                HashPin(AsBytes("keyboard"))),
              CKR_OK);
    slot->GetAuthManager()->LogoutAll();
  }
  auto run = Login();
  const WindowDriver dialog = AwaitLoginDialog();
  dialog.Control(kKeyboardBox).Click();
  // The PIN field goes away when the soft keyboard takes over, so its absence tells that the keys
  // can be clicked.
  ASSERT_TRUE(WaitUntil([&] { return !dialog.FindControl(kPinField); }));
  for (wchar_t key : std::wstring_view(L"keyboard")) ClickSoftKey(dialog, key);
  dialog.Control(kLoginButton).AwaitEnabled();
  dialog.Screenshot("login_soft_keyboard");
  dialog.Control(kLoginButton).Click();
  EXPECT_TRUE(Finish(run).loggedIn);
}

TEST_F(DialogTest, APulledTokenEndsTheDialog) {
  auto run = Login();
  const WindowDriver dialog = AwaitLoginDialog();
  dialog.Control(kPinField).Type(L"12345678");
  const SlotPtr slot = AwaitToken(reader.WideName());
  reader.Remove();
  // The slot was fetched before the removal so that it can be asked here. Clicking before the
  // library has noticed the removal would test a race instead.
  ASSERT_TRUE(WaitUntil([&] { return slot->IsRemoved(); }));
  dialog.Control(kLoginButton).Click();
  EXPECT_EQ(AcceptMessage(), L"The token has been removed!");
  const LoginOutcome outcome = Finish(run);
  EXPECT_TRUE(outcome.removed);
  EXPECT_EQ(outcome.error, SCARD_W_REMOVED_CARD);
}

TEST_F(DialogTest, ASwappedTokenNeverGetsThePin) {
  auto run = Login();
  const WindowDriver dialog = AwaitLoginDialog();
  dialog.Control(kPinField).Type(L"12345678");
  const SimulatedCard other = card.Clone();
  // A weak pointer lets the test recognise the old slot without keeping it alive.
  const std::weak_ptr old = AwaitToken(reader.WideName());
  reader.Insert(other);
  ASSERT_TRUE(WaitUntil([&] {
    return Slots()->GetSlot(Slots()->FindSlotByReader(reader.WideName())) != old.lock();
  }));
  // Cleared once the reader has its new slot, so that commands sent while the card was being
  // recognised do not count. The clone has the same PIN and would accept it, so the log and not
  // the login shows that it was never sent.
  other.ClearLog();
  dialog.Control(kLoginButton).Click();
  EXPECT_EQ(AcceptMessage(), L"The token has been removed!");
  EXPECT_TRUE(Finish(run).removed);
  EXPECT_TRUE(other.Log().empty());
  EXPECT_EQ(other.UserTriesLeft(), 3);
}

}  // namespace
}  // namespace zorv::test
