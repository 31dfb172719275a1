/*
 * Compares the diagnostic texts letter by letter with the expected wording, using DiagnosticRun
 * values filled in by hand. BuildReport writes the whole report with a section for each of the
 * four items, while BuildDetailText writes the problems of one item, each with its return code.
 * Spacing and line breaks are part of the comparison, so a change to either fails the test.
 */
#include "tokdesk/pages/diagnostic_report.h"

#include <gtest/gtest.h>

namespace zorv::tokdesk {
namespace {

TEST(DiagnosticReport, AHealthyRunSaysSoForEachItem) {
  // Results left at their defaults stand for a run that found nothing.
  const DiagnosticRun run{.time = L"05-03-2024 10:20:30", .results = {}};
  // The first three sections end in three line breaks and the last in two. The third break of
  // section 3 stands at the start of the literal for section 4.
  EXPECT_EQ(BuildReport(run),
            L"=======================================================================\n"
            L"                           DIAGNOSTIC TOOL REPORT                      \n"
            L"=======================================================================\n"
            L"Diagnostic Time: 05-03-2024 10:20:30\n\n"
            L"=================Diagnostic Item [1]: Middleware Integrity=================\n"
            L"Result:\nThe middleware integrity has no problem.\nReturn Code: 0\n\n\n"
            L"=================Diagnostic Item [2]: PKCS11 & CSP MODULE=================\n"
            L"Result:\nThe PKCS11 and MSCAPI components has no problem.\nReturn Code: 0\n\n\n"
            L"====================Diagnostic Item [3]: Certificate=====================\n"
            L"Result:\nThe certificate's validity in the token has no problem.\nReturn Code: 0\n\n"
            L"\n================Diagnostic Item [4]: Middleware Version================\n"
            L"Result:\nThe middleware in this computer is up to date.\nReturn Code: 0\n\n");
  for (const auto item : {DiagnosticItem::kIntegrity, DiagnosticItem::kPkcs11AndCsp,
                          DiagnosticItem::kCertificates, DiagnosticItem::kVersion}) {
    // Without a problem the detail text is empty; the sentence saying that all is well belongs to
    // the report.
    EXPECT_EQ(BuildDetailText(run, item, false), L"");
  }
}

TEST(DiagnosticReport, EachProblemIsABlockWithItsCode) {
  // The codes are bit flags and can be joined: integrity is 0x10 | 0x400 = 0x410 and gives two
  // blocks. The missing files come as one string with a comma after each path, the last one
  // included.
  const DiagnosticRun run{
      .missingFiles = L"C:\\Kel\\regdesk.exe,C:\\Windows\\System32\\tokmod.sig,",
      .results = {.integrity = CHK_REGISTRY_CORRUPT | CHK_FILES_MISSING,
                  .pkcs11AndCsp = CHK_NO_TOKEN | CHK_REGDESK_NOT_RUNNING,
                  .certificates = CHK_CERT_EXPIRED | CHK_CERT_EXPIRING,
                  .tokenState = 0x8101,
                  .version = CHK_VERSION_FAILED}};
  // The comma list turns into one path per line. The comma at the end adds no empty line, and this
  // block lacks the blank line that closes the others.
  EXPECT_EQ(BuildDetailText(run, DiagnosticItem::kIntegrity, false),
            L"The registry information of middleware is corrupted.Please re-install middleware "
            L"and try again.\nReturn Code: 0x00000010\n\n"
            L"The middleware file(s) is missing. Please re-install the middleware to make sure "
            L"the ZORV token is working properly.\nReturn Code: 0x00000400\nFile Missing:\n"
            L"C:\\Kel\\regdesk.exe\nC:\\Windows\\System32\\tokmod.sig");
  EXPECT_EQ(BuildDetailText(run, DiagnosticItem::kPkcs11AndCsp, false),
            L"Diagnostic Tool fail to check the token.Please plug in token and try again.\n"
            L"Return Code: 0x00000020\n\n"
            L"The regdesk component is not running. Please start the component to make sure "
            L"token working properly.\nReturn Code: 0x00020000\n\n");
  // Two fields feed this text. The certificates field gives the blocks for 0x40 and 0x100. The
  // token state 0x8101 is split into 0x8000, the missing certificate, and the rest, 0x101, which
  // is reported as one code and not bit by bit.
  EXPECT_EQ(BuildDetailText(run, DiagnosticItem::kCertificates, false),
            L"One or more of certificate(s) in the token has been expired.\nIt is recommended "
            L"that you enroll a new certificate.\nReturn Code: 0x00000040\n\n"
            L"One or more of certificate(s) in the token will be expired soon. It is recommended "
            L"that you renew your certificate.\nReturn Code: 0x00000100\n\n"
            L"Certificate(s) of container is missing.Import or load the certificate into token "
            L"to make sure the token working properly.\nReturn Code: 0x00008000\n\n"
            L"Diagnostic tool unable to perform detail diagnosis on some object(s) in the token."
            L"Please login to token and try again.\nReturn Code: 0x00000101\n\n");
  EXPECT_EQ(BuildDetailText(run, DiagnosticItem::kVersion, false),
            L"The Diagnostic Tool is failed to check for updated middleware version.Please make "
            L"sure the internet connection is connected and try again.\nReturn Code: "
            L"0x00040000\n\n");

  // The integrity code 0x80 matches no known problem, so it gets the general text together with
  // the code itself.
  const DiagnosticRun unknown{.results = {.integrity = 0x80, .tokenState = CHK_TOKEN_ERROR}};
  EXPECT_EQ(BuildDetailText(unknown, DiagnosticItem::kIntegrity, false),
            L"Unknown error. Please re-install middleware to make sure working properly.\n"
            L"Return Code: 0x00000080\n\n");
  // The certificates field is left at its default here, so the token state alone is enough to
  // produce a block.
  EXPECT_EQ(BuildDetailText(unknown, DiagnosticItem::kCertificates, false),
            L"Diagnostic Tool Fail to connect with PKCS11 component.Please login token and try "
            L"again.\nReturn Code: 0x00000008\n\n");
}

}  // namespace
}  // namespace zorv::tokdesk
