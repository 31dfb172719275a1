/*
 * Works the tray program through its windows, as a user would, and checks the outcome on the
 * token. Inserting a token whose PIN is to be changed brings up a message box, and Yes leads to
 * the dialog that changes it. The tests follow that path to success, to a locked PIN, to a card
 * fault and to an early end, when the program closes or the token is pulled. Two tests without the
 * fixture cover the box left unanswered and the warning about a certificate.
 */
#include "regdesk/res/resource.h"
#include "tests/regdesk/tray_fixture.h"

namespace zorv::test {
namespace {

constexpr uint8_t kUpdateKey = 0xE5;
constexpr char kNewUserPin[] = "23456789";

// A token whose user PIN is still to be changed, inserted while the tray program runs.
class PinPrompt : public testing::Test {
 protected:
  // The token is out while the program starts, so the prompt must come from the insertion and not
  // from a look at start-up.
  PinPrompt() {
    token.Remove();
    tray.emplace();
    token.Insert();
  }

  TestToken token;
  // Optional, so that it can start after the token is removed. Declared after the token, it is
  // also destroyed first.
  std::optional<TrayProgram> tray;
};

TEST_F(PinPrompt, LeadsToAChangedPin) {
  const WindowDriver prompt = AwaitMessageBox();
  prompt.Screenshot("regdesk_pin_prompt");
  prompt.Control(IDYES).Click();
  const WindowDriver dialog = AwaitChangePinDialog();
  EXPECT_TRUE(Shows(dialog, L"Old User PIN (8 to 12)")) << "the token's lengths";

  // OK waits for all three fields, so that no try is spent on a half-typed PIN.
  dialog.Control(IDC_NEW_PIN).Type(L"23456789");
  // Differs from the new PIN in the last digit only, so OK stays disabled although all three
  // fields are filled.
  dialog.Control(IDC_CONFIRM_PIN).Type(L"23456780");
  dialog.Control(IDC_OLD_PIN).Type(L"12345678");
  EXPECT_FALSE(dialog.Control(IDC_CHANGE_OK).IsEnabled());
  dialog.Screenshot("regdesk_change_pin_mismatch");
  dialog.Control(IDC_CONFIRM_PIN).Replace(L"23456789");
  dialog.Control(IDC_CHANGE_OK).AwaitEnabled();
  dialog.Screenshot("regdesk_change_pin");
  dialog.Control(IDC_CHANGE_OK).Click();

  const WindowDriver done = AwaitMessageBox();
  EXPECT_TRUE(Shows(done, L"Change User PIN Successfully"));
  done.Screenshot("regdesk_pin_changed");
  done.Control(IDOK).Click();
  dialog.AwaitClosed();
  // Logs in through the library, so the success does not rest on the message alone.
  EXPECT_EQ(TokenSession(token.slot()).Login(kNewUserPin), CKR_OK);
  EXPECT_FALSE(token.Info().flags & CKF_USER_PIN_TO_BE_CHANGED);
}

TEST_F(PinPrompt, CountsDownToTheLock) {
  const WindowDriver dialog = AcceptPinPrompt();
  const struct {
    std::wstring_view said;
    int triesLeft;
  } attempts[] = {{L"Incorrect PIN", 2}, {L"LAST PIN attempt", 1}, {L"blocked", 0}};
  for (const auto& [said, triesLeft] : attempts) {
    // Eight zeros have a valid length, so each attempt reaches the card and costs a try.
    EXPECT_TRUE(Contains(SubmitPinChange(dialog, L"00000000", L"23456789"), said)) << triesLeft;
    EXPECT_EQ(token.card().UserTriesLeft(), triesLeft);
  }
  // With no tries left, the dialog goes away by itself.
  dialog.AwaitClosed();
}

TEST_F(PinPrompt, TellsAFailingTokenFromAWrongPin) {
  const WindowDriver dialog = AcceptPinPrompt();
  // The old PIN is right, and the card fails to take the new one.
  token.card().Inject({.effect = Effect::Status, .bytes = {0x65, 0x81}, .match = {kUpdateKey}});
  const std::vector<std::wstring> said = SubmitPinChange(dialog, L"12345678", L"23456789");
  EXPECT_TRUE(Contains(said, L"The user PIN could not be changed."));
  EXPECT_FALSE(Contains(said, L"Incorrect PIN"));
  // The old PIN was right, so the fault must not cost a try.
  EXPECT_EQ(token.card().UserTriesLeft(), 3);
  EXPECT_TRUE(dialog) << "it stays open for another try";
}

TEST_F(PinPrompt, EndsWithTheProgram) {
  const WindowDriver dialog = AcceptPinPrompt();
  tray->Close();
  // There is no waiting here: the dialog must be gone by the time Close returns.
  EXPECT_FALSE(dialog);
}

TEST_F(PinPrompt, EndsWhenTheTokenIsPulled) {
  const WindowDriver dialog = AcceptPinPrompt();
  // Four digits, not submitted, so the pull must leave the counter at 3.
  dialog.Control(IDC_OLD_PIN).Type(L"1234");
  token.Remove();
  dialog.AwaitClosed();
  EXPECT_EQ(token.card().UserTriesLeft(), 3);
  token.Insert();
}

TEST(PromptBox, IsAnsweredNoWhenTheTokenIsPulled) {
  TestToken token;
  token.Remove();
  TrayProgram tray;
  token.Insert();
  const WindowDriver prompt = AwaitMessageBox();
  token.Remove();
  prompt.AwaitClosed();
  // The box would close after a Yes as well; that no dialog follows shows that the answer was No.
  // The empty wide literal joins the class name to make it a wide string.
  EXPECT_FALSE(WindowDriver::Find({.className = L"" CHANGE_PIN_CLASS}));
  token.Insert();
}

TEST(ExpiryBox, WarnsOfACertificateThatEndsSoon) {
  TestToken token;
  // Ten days of validity are few enough to bring up the warning.
  token.AddIdentity({.commonName = "Soon Gone", .modulusBits = 1024, .daysValid = 10});
  // Without this the PIN prompt would come up for the token, and the box awaited below might not
  // be the warning.
  token.AcceptUserPin();
  token.Remove();
  TrayProgram tray;
  token.Insert();
  const WindowDriver box = AwaitMessageBox();
  EXPECT_TRUE(Shows(box, L"is to be expired"));
  EXPECT_EQ(box.Text(), L"ZORV - Information");
  box.Screenshot("regdesk_expiry_box");
  box.Control(IDOK).Click();
  box.AwaitClosed();
}

}  // namespace
}  // namespace zorv::test
