/*
 * Tests the login page and the certificate list in the running program with test tokens. The login
 * tests type PINs and check the messages, the state of the button and the tries left on the card.
 * The certificate tests log in, open the list, and export or view a certificate or find that there
 * is none. Where possible the outcome is compared with the token itself and not only with what the
 * window shows.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/support/token_fixture.h"
#include "tests/tokdesk/app/token_manager_app.h"
#include "tokdesk/controls/cert_list_ctrl.h"
#include "tokdesk/controls/message_box.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using test::TestToken;
using test::TokenSetup;
using test::WindowDriver;

// The members are declared in the order they depend on each other: the identity has to be on the
// token before the application starts, and it is kept for comparison with the export.
class CertificateTest : public testing::Test {
 protected:
  WindowDriver OpenList() const { return app_.OpenCertificateList(L"12345678"); }

  TestToken token_{TokenSetup{.label = "Alpha"}};
  const test::Identity identity_ = token_.AddIdentity();
  TokenManagerApp app_;
};

// With three tries each wrong PIN gives another message: the first leaves two tries, the second
// leaves one and warns of the last chance, and the third leaves none and blocks the PIN.
TEST(LoginPage, WrongPinsShowEachMessageUpToTheLock) {
  const TestToken token(TokenSetup{.label = "Alpha", .userTries = 3});
  const TokenManagerApp app;
  app.Control(IDC_LOGIN_BUTTON).Click();
  const WindowDriver page = app.PageWith(IDC_PIN);
  page.Screenshot("tokdesk_login");
  const WindowDriver pin = page.Control(IDC_PIN);
  for (const wchar_t* message :
       {L"Invalid User PIN!Please check your input and try again.",
        L"Invalid User PIN! Please check your input and try again. WARNING: This is your last "
        L"chance! Token will be blocked if invalid User PIN enter!",
        L"Your User PIN has been blocked! Please contact Register Authority (RA)."}) {
    pin.Type(L"00000000");
    page.Control(IDC_LOGIN_OK).Click();
    app.AwaitMessage(message);
    // The page empties the field after a failed login. Waiting for that keeps the next PIN from
    // being mixed with the old one.
    pin.AwaitText(L"");
  }
  EXPECT_EQ(token.card().UserTriesLeft(), 0);
  // A blocked PIN stays blocked, and says so.
  pin.Type(L"12345678");
  // This is the PIN that logs in elsewhere in these tests, so the refusal comes from the block and
  // not from a wrong PIN.
  page.Control(IDC_LOGIN_OK).Click();
  app.AwaitMessage(L"Your User PIN has been blocked! Please contact Register Authority (RA).");
}

TEST(LoginPage, ShortPinsAreNotSubmitted) {
  const TestToken token(TokenSetup{.label = "Alpha", .userTries = 3});
  const TokenManagerApp app;
  app.Control(IDC_LOGIN_BUTTON).Click();
  const WindowDriver page = app.PageWith(IDC_PIN);
  // Seven characters are one too few. Enter must then do nothing, and the 8 typed below is added
  // to the field and makes the PIN long enough.
  page.Control(IDC_PIN).Type(L"1234567");
  page.Press(VK_RETURN);
  EXPECT_FALSE(page.Control(IDC_LOGIN_OK).IsEnabled());
  page.Control(IDC_PIN).Type(L"8");
  page.Control(IDC_LOGIN_OK).AwaitEnabled();
  // A PIN sent too early would have been wrong and cost a try, so three tries left show that none
  // reached the card.
  EXPECT_EQ(token.card().UserTriesLeft(), 3);
  EXPECT_TRUE(app.Process().IsRunning()) << "Enter closed the program";
}

TEST_F(CertificateTest, TheRightPinShowsTheListWhoseExportWritesTheCardsDer) {
  const WindowDriver list = OpenList();
  app_.Window().Screenshot("tokdesk_certificate_list");
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "exported.cer";
  app_.ExportCertificate(list, path);
  // The comparison is byte for byte, so an export in Base64 would fail.
  EXPECT_EQ(test::ReadWholeFile(path), identity_.certificateDer);
}

TEST_F(CertificateTest, ViewOpensTheCertificateDialog) {
  const WindowDriver list = OpenList();
  list.Control(ID_CERT_VIEW).Click();
  const WindowDriver viewer =
      WindowDriver::Await({.title = L"View Certificate", .processId = app_.Process().Id()});
  viewer.Screenshot("tokdesk_certificate_viewer");
  viewer.Close();
  viewer.AwaitClosed();
  // Closing the viewer must not take the program with it.
  EXPECT_TRUE(app_.Process().IsRunning());
}

TEST(CertificateList, AKeyPairWithoutItsCertificateHasNothingToExportOrView) {
  const TestToken token(TokenSetup{.label = "Alpha"});
  const test::Identity identity = token.AddIdentity();
  {
    // Only the certificate is destroyed and the keys stay. The block ends the session before the
    // application starts, so the program finds the token already in this state.
    const test::TokenSession session(token.slot());
    ASSERT_EQ(session.Login(), CKR_OK);
    ASSERT_EQ(test::P11().C_DestroyObject(session, identity.certificate), CKR_OK);
  }
  const TokenManagerApp app;
  const WindowDriver list = app.OpenCertificateList(L"12345678");
  app.Window().Screenshot("tokdesk_certificate_missing");
  list.Control(ID_CERT_EXPORT).Click();
  app.AwaitMessage(L"No Certificate to export.");
  list.Control(ID_CERT_VIEW).Click();
  app.AwaitMessage(L"No Certificate to view.");

  // A click below the rows closes the open one, and its buttons go.
  list.ClickAt(40, 120);
  EXPECT_TRUE(test::WaitUntil([&] { return !list.FindControl(ID_CERT_EXPORT); }));
}

}  // namespace
}  // namespace zorv::tokdesk
