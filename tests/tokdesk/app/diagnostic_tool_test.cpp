/*
 * Drives the tools page of the running token manager through its controls and checks the four
 * results, the detail boxes, a fix button and the saved report. Each test starts from the
 * fixture's sound installation and logs in or breaks what it needs before it diagnoses. Diagnose
 * hands back the page once a run is over, and Results and DetailOf then read from that page. The
 * results are read only after that, since the token manager is a process of its own and works at
 * its own pace.
 */
#include <regex>

#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/tokdesk/app/health_fixture.h"
#include "tests/tokdesk/app/installation_changes.h"
#include "tokdesk/common/message_box_dialog.h"
#include "tokdesk/res/resource.h"

namespace zorv::tokdesk {
namespace {

using test::WindowDriver;

// The order here is the order of each expected vector: integrity, PKCS11, certificate, version. So
// {OK, FAILED, FAILED, FAILED} says that only the integrity check passed.
constexpr int kResults[] = {IDC_INTEGRITY_RESULT, IDC_PKCS11_RESULT, IDC_CERTIFICATE_RESULT,
                            IDC_VERSION_RESULT};

class DiagnosticToolTest : public HealthFixture {
 protected:
  // The save button tells when a run is over: it has to be disabled on the page just opened and
  // becomes enabled when there is something to save. Were it enabled beforehand, the wait would
  // return at once and the results could be read too early, which is why its state is checked
  // before the click.
  WindowDriver Diagnose() const {
    app_.Control(IDC_TOOLS_BUTTON).Click();
    const WindowDriver page = app_.PageWith(IDC_DIAGNOSE_BUTTON);
    EXPECT_FALSE(page.Control(IDC_SAVE_REPORT_BUTTON).IsEnabled());
    page.Control(IDC_DIAGNOSE_BUTTON).Click();
    page.Control(IDC_SAVE_REPORT_BUTTON).AwaitEnabled();
    return page;
  }

  static std::vector<std::wstring> Results(const WindowDriver& page) {
    std::vector<std::wstring> results;
    for (const int id : kResults) results.push_back(page.Control(id).Text());
    return results;
  }

  // Waits until the box is gone, so that the next call cannot pick up the old box and return its
  // text.
  std::wstring DetailOf(const WindowDriver& page, int button) const {
    page.Control(button).Click();
    const WindowDriver box = app_.AwaitMessageBox();
    const std::wstring text = box.Control(desk::CMessageBoxDialog::kMessageId).Text();
    box.Press(VK_ESCAPE);
    box.AwaitClosed();
    return text;
  }
};

TEST_F(DiagnosticToolTest, LoggedOutTheCertificatesWantALoginAndLoggedInAllIsWell) {
  const WindowDriver page = Diagnose();
  EXPECT_EQ(Results(page), (std::vector<std::wstring>{L"OK", L"OK", L"FAILED", L"OK"}));
  app_.Window().Screenshot("tokdesk_tools_logged_out");
  // Three of these buttons belong to items that passed. The fourth is the certificate fix, which
  // stays disabled although its item failed: the detail text asks for a login.
  for (const int id :
       {IDC_INTEGRITY_DETAIL, IDC_PKCS11_DETAIL, IDC_VERSION_DETAIL, IDC_CERTIFICATE_FIX})
    EXPECT_FALSE(page.Control(id).IsEnabled()) << id;
  EXPECT_EQ(DetailOf(page, IDC_CERTIFICATE_DETAIL),
            L"Diagnostic tool unable to perform detail diagnosis on some object(s) in the token."
            L"Please login to token and try again.\nReturn Code: 0x00000101\n\n");
  // The failed certificate item does not spoil the indicator: 2 is the value that the home page
  // tests name green.
  app_.AwaitIndicator(2);

  app_.LogIn(L"12345678");
  app_.Control(IDC_LOGIN_BUTTON).AwaitText(L"Logout");
  const WindowDriver again = Diagnose();
  EXPECT_EQ(Results(again), (std::vector<std::wstring>{L"OK", L"OK", L"OK", L"OK"}));
  app_.Window().Screenshot("tokdesk_tools_logged_in");
}

TEST_F(DiagnosticToolTest, EachFailedItemHasItsDetailAndFix) {
  // Each failure has its own cause: the stopped tray program fails PKCS11, version 0002 against
  // the installed 0001 fails the version, and the certificate item fails because nobody has logged
  // in, as in the test above.
  StopRegdesk();
  PublishVersion("ver=1.0.00.0002");
  const WindowDriver page = Diagnose();
  EXPECT_EQ(Results(page), (std::vector<std::wstring>{L"OK", L"FAILED", L"FAILED", L"FAILED"}));
  // The token is fine, so the tray program is no fix of this item.
  EXPECT_FALSE(page.Control(IDC_PKCS11_FIX).IsEnabled());
  EXPECT_EQ(DetailOf(page, IDC_PKCS11_DETAIL),
            L"The regdesk component is not running. Please start the component to make sure "
            L"token working properly.\nReturn Code: 0x00020000\n\n");
  EXPECT_EQ(DetailOf(page, IDC_VERSION_DETAIL),
            L"The middleware in this computer is outdated. It is recommended that you update your "
            L"middleware.\nReturn Code: 0xB1200012\n\n");
  // An outdated version alone gives 1, amber, in the home page tests. With the tray program
  // stopped as well, the red 0 has to win.
  app_.AwaitIndicator(0);
  page.Control(IDC_VERSION_FIX).Click();
  // After a wait that gave up, the vector may be empty; at() then throws and fails the test
  // instead of reading past the end.
  EXPECT_EQ(AwaitUpdaterStarts(1).at(0).arguments, UpdaterArguments());
}

TEST_F(DiagnosticToolTest, TheSavedReportIsAnsiTextWithCrLf) {
  // The expected report holds only the texts of passed items, and the certificate item passes only
  // after a login.
  app_.LogIn(L"12345678");
  app_.Control(IDC_LOGIN_BUTTON).AwaitText(L"Logout");
  const WindowDriver page = Diagnose();
  page.Control(IDC_SAVE_REPORT_BUTTON).Click();
  // Other standard dialogs share the class #32770, so the process and the IDOK control narrow the
  // search.
  const WindowDriver save = WindowDriver::Await(
      {.className = L"#32770", .processId = app_.Process().Id(), .control = IDOK});
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "report.txt";
  save.ControlOfClass(L"Edit").Replace(path.wstring());
  // Wine's dialog takes no posted click on its Save button.
  save.Post(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
            reinterpret_cast<LPARAM>(save.Control(IDOK).Handle()));
  // Waiting for this message keeps the read below from racing the save.
  app_.AwaitMessage(L"Save diagnostic report success.");

  const std::string report(AsText(test::ReadWholeFile(path)));
  // Only the time is a pattern. The brackets around the item numbers are escaped, because a bare
  // [1] would be a character class that matches just the digit.
  const std::regex expected(
      "=======================================================================\r\n"
      "                           DIAGNOSTIC TOOL REPORT                      \r\n"
      "=======================================================================\r\n"
      "Diagnostic Time: \\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n\r\n"
      "=================Diagnostic Item \\[1\\]: Middleware Integrity=================\r\n"
      "Result:\r\nThe middleware integrity has no problem.\r\nReturn Code: 0\r\n\r\n\r\n"
      "=================Diagnostic Item \\[2\\]: PKCS11 & CSP MODULE=================\r\n"
      "Result:\r\nThe PKCS11 and MSCAPI components has no problem.\r\nReturn Code: 0\r\n\r\n\r\n"
      "====================Diagnostic Item \\[3\\]: Certificate=====================\r\n"
      "Result:\r\nThe certificate's validity in the token has no problem.\r\nReturn Code: "
      "0\r\n\r\n\r\n================Diagnostic Item \\[4\\]: Middleware Version================\r\n"
      "Result:\r\nThe middleware in this computer is up to date.\r\nReturn Code: 0\r\n\r\n");
  // regex_match has to cover the whole file, so a byte order mark, two-byte characters or a lone
  // line feed would each fail it.
  EXPECT_TRUE(std::regex_match(report, expected)) << report;
}

}  // namespace
}  // namespace zorv::tokdesk
