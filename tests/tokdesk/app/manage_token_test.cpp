/*
 * Drives the Manage Token pages of the running token manager and checks each outcome in the window
 * and, where a value is stored, on the card as well. The fixture sets up one token and one
 * program; each test opens its page with a helper, fills the fields and answers the box that
 * follows. AwaitMessage serves where the text is known beforehand, AnswerMessage where the test
 * compares it itself; both close the box, so that the next step finds the page free. Faults
 * injected into the card make it refuse a single step, which shows what the program keeps after a
 * failure.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/support/token_fixture.h"
#include "tests/tokdesk/app/token_manager_app.h"
#include "tokdesk/controls/message_box.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using test::TestToken;
using test::TokenSetup;
using test::WindowDriver;

class ManageTokenTest : public testing::Test {
 protected:
  // Relies on the rename fields being what the Manage Token button shows first; no further click
  // is made.
  WindowDriver OpenTokenName() const {
    app_.Control(IDC_MANAGE_TOKEN_BUTTON).Click();
    return app_.PageWith(IDC_CURRENT_NAME);
  }

  // The PIN fields lie one step deeper: the button first opens the page that holds both choices,
  // and only a click there brings up the sub-page with the confirm field.
  WindowDriver OpenChangePin() const {
    app_.Control(IDC_MANAGE_TOKEN_BUTTON).Click();
    app_.PageWith(IDC_CHANGE_NAME_BUTTON).Control(IDC_CHANGE_PIN_BUTTON).Click();
    return app_.PageWith(IDC_CONFIRM_PIN);
  }

  // The box's text, once it has been answered.
  std::wstring AnswerMessage() const {
    const WindowDriver box = app_.AwaitMessageBox();
    // The text has to be read before Escape, because the box and its controls are gone afterwards.
    const std::wstring text = box.Control(desk::CMessageBoxDialog::kMessageId).Text();
    box.Press(VK_ESCAPE);
    box.AwaitClosed();
    return text;
  }

  // Declared before the program, so the token is there when the program starts and outlives it:
  // members are destroyed in reverse order.
  const TestToken token_{TokenSetup{.label = "Alpha", .userTries = 3}};
  const TokenManagerApp app_;
};

TEST_F(ManageTokenTest, RenamingRefusesBadNamesAndTakesThirtyTwoCharacters) {
  const WindowDriver page = OpenTokenName();
  page.Control(IDC_CURRENT_NAME).AwaitText(L"Alpha");
  app_.Window().Screenshot("tokdesk_token_name");
  const WindowDriver name = page.Control(IDC_NEW_NAME), change = page.Control(IDC_CHANGE);
  // Nothing has been typed yet, and an empty name cannot be submitted.
  EXPECT_FALSE(change.IsEnabled());

  const struct {
    const wchar_t* name;
    const wchar_t* message;
    const wchar_t* left;
  } refused[] = {
      {L"   ", L"Space is not allowed for a token name.", L""},
      {L"Caf\u00e9", L"Only alphanumeric characters and symbols are allowed.", L"Caf\u00e9"},
      {L"\u00bfQu\u00e9?", L"Only alphanumeric characters and symbols are allowed.",
       L"\u00bfQu\u00e9?"},
  };
  // The last column is what the field holds after the refusal: a name of blanks is cleared, while
  // one with foreign letters stays for the user to correct.
  for (const auto& [typed, message, left] : refused) {
    name.Replace(typed);
    change.Click();
    app_.AwaitMessage(message);
    name.AwaitText(left);
    // None of the refused names begins with an A, so the first character is enough to show that
    // nothing was written.
    EXPECT_EQ(token_.Info().label[0], 'A') << "the label changed";
  }

  // The card refuses to write the label.
  token_.card().Inject(
      {.effect = test::Effect::Status, .bytes = test::Hex("6581"), .match = {0xD6}});
  // This name passes the program's own checks, so the refusal can only come from the card.
  name.Replace(L"Refused");
  change.Click();
  app_.AwaitMessage(L"Change token name failed!");
  EXPECT_EQ(token_.card().ClearFaults(), 0);
  page.Control(IDC_CURRENT_NAME).AwaitText(L"Alpha");
  EXPECT_EQ(test::FieldText(token_.Info().label), "Alpha");

  // Exactly 32 characters. With the X added there are 33, and the field drops the last one, so
  // what gets written is the longest name that fits.
  const std::wstring longest = L"Two words & 32 characters, exact";
  name.Replace(longest + L"X");
  name.AwaitText(longest);
  change.Click();
  app_.AwaitMessage(L"Changed token name successfully!");
  page.Control(IDC_CURRENT_NAME).AwaitText(longest);
  app_.AwaitTokens({longest});
  // Another process reads the label from the card.
  EXPECT_EQ(test::FieldText(token_.Info().label), WideToUtf8(longest));
}

TEST_F(ManageTokenTest, ChangingThePinRefusesAMismatchAWrongPinAndACardFailure) {
  app_.LogIn(L"12345678");
  app_.Control(IDC_LOGIN_BUTTON).AwaitText(L"Logout");
  const WindowDriver page = OpenChangePin();
  page.Control(IDC_NEW_PIN_CAPTION).AwaitText(L"New User Pin (8 to 12 characters)");
  app_.Window().Screenshot("tokdesk_change_pin");
  const WindowDriver current = page.Control(IDC_CURRENT_PIN), fresh = page.Control(IDC_NEW_PIN),
                     confirm = page.Control(IDC_CONFIRM_PIN), change = page.Control(IDC_CHANGE);

  // Everything but the confirmation is right here, so the hint and the disabled button come from
  // the mismatch alone.
  current.Type(L"12345678");
  fresh.Type(L"11112222");
  confirm.Type(L"11113333");
  page.Control(IDC_PIN_HINT).AwaitText(L"New user PIN & confirm user PIN not match");
  EXPECT_FALSE(change.IsEnabled());
  // Return must not get past the disabled button. A change that went through here would also spoil
  // the later steps, which still log in with 12345678.
  page.Press(VK_RETURN);

  confirm.Replace(L"11112222");
  page.Control(IDC_PIN_HINT).AwaitText(L"");
  // A wrong PIN costs one of the three tries given in the setup, hence the 2 in the message and on
  // the card. Only the current PIN is cleared; both new fields keep their text, so the later
  // attempts type just the current one.
  current.Replace(L"00000000");
  change.Click();
  EXPECT_EQ(AnswerMessage(), L"Invalid User PIN!2 attempts remaining.");
  current.AwaitText(L"");
  EXPECT_EQ(token_.card().UserTriesLeft(), 2);

  // The card refuses to store the new PIN after it accepted the old one.
  token_.card().Inject(
      {.effect = test::Effect::Status, .bytes = test::Hex("6581"), .match = {0xE5}});
  current.Type(L"12345678");
  change.Click();
  EXPECT_TRUE(AnswerMessage().starts_with(L"The token could not do this. Error code: 0x"));
  token_.card().ClearFaults();

  // That the old PIN is accepted once more shows that the failed store left it in force.
  current.Type(L"12345678");
  change.Click();
  EXPECT_EQ(AnswerMessage(), L"User PIN has been saved!");
  // A session of the test's own logs in with the new PIN, so the check does not depend on what the
  // program reports.
  EXPECT_EQ(test::TokenSession(token_.slot()).Login("11112222"), CKR_OK);
  // The change logged the token out.
  app_.Control(IDC_HOME_BUTTON).Click();
  app_.Control(IDC_LOGIN_BUTTON).AwaitText(L"Login");
}

}  // namespace
}  // namespace zorv::tokdesk
