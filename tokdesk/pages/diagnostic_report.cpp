#include "tokdesk/pages/diagnostic_report.h"

#include "tokdesk/common/language_table.h"
#include "tokdesk/token/token_inventory.h"

namespace zorv::tokdesk {
namespace {

using desk::GetLangText;
using desk::LangText;

// A block of texts that a flag calls for.
struct Block {
  CheckFlags flag;
  LangText text, more;
};

std::wstring Code(CheckFlags code) {
  wchar_t digits[9];
  swprintf(digits, std::size(digits), L"%08X", code);
  return digits;
}

std::wstring BlockEnd(CheckFlags code) {
  return GetLangText(20013, L"Return Code: 0x") + Code(code) + GetLangText(20005, L"\n\n");
}

std::wstring Texts(const Block& block) {
  return GetLangText(block.text) + (block.more.id ? GetLangText(block.more) : L"");
}

std::wstring Blocks(std::initializer_list<Block> blocks, CheckFlags value) {
  std::wstring text;
  for (const Block& block : blocks) {
    if (value & block.flag) text += Texts(block) + BlockEnd(block.flag);
  }
  return text;
}

std::wstring NoProblem(LangText text) {
  return GetLangText(text) + GetLangText(20018, L"Return Code: 0\n");
}

std::wstring IntegrityText(const DiagnosticRun& run, bool forReport) {
  const CheckFlags value = run.results.integrity;
  if (value == 0)
    return forReport ? NoProblem({20017, L"The middleware integrity has no problem.\n"}) : L"";
  std::wstring text = Blocks({{CHK_REGISTRY_CORRUPT,
                               {20011, L"The registry information of middleware is corrupted."},
                               {20012, L"Please re-install middleware and try again.\n"}}},
                             value);
  if (value & CHK_FILES_MISSING) {
    text += GetLangText(20014,
                        L"The middleware file(s) is missing. Please re-install the middleware to "
                        L"make sure the ZORV token is working properly.\n") +
            GetLangText(20013, L"Return Code: 0x") + Code(CHK_FILES_MISSING) +
            GetLangText(20015, L"\n") + GetLangText(20016, L"File Missing:");
    std::wstring_view paths = run.missingFiles;
    for (size_t comma; (comma = paths.find(L',')) != paths.npos; paths.remove_prefix(comma + 1))
      text += L"\n" + std::wstring(paths.substr(0, comma));
  }
  if (!(value & (CHK_REGISTRY_CORRUPT | CHK_FILES_MISSING))) {
    text += GetLangText(20019,
                        L"Unknown error. Please re-install middleware to make sure working "
                        L"properly.\n") +
            BlockEnd(value);
  }
  return text;
}

std::wstring Pkcs11Text(const DiagnosticRun& run, bool forReport) {
  const CheckFlags value = run.results.pkcs11AndCsp;
  if (value == 0) {
    return forReport ? NoProblem({20020, L"The PKCS11 and MSCAPI components has no problem.\n"})
                     : L"";
  }
  return Blocks({{CHK_NO_TOKEN,
                  {20021, L"Diagnostic Tool fail to check the token."},
                  {20022, L"Please plug in token and try again.\n"}},
                 {CHK_USER_PIN_LOCKED,
                  {20023, L"The token is blocked due to exceeded maximum user PIN try times."},
                  {20024, L"Please contact token administrator to unblock the token.\n"}},
                 {CHK_SO_PIN_LOCKED,
                  {20025, L"The token is blocked due to exceeded maximum SO PIN try times."},
                  {20026, L"Please contact token administrator to unblock the token.\n"}},
                 {CHK_USER_PIN_TO_CHANGE,
                  {20027, L"The token user pin has not been changed after initialized."},
                  {20028, L"Please change the token user pin immediately.\n"}},
                 {CHK_REGDESK_NOT_RUNNING,
                  {20029, L"The regdesk component is not running."},
                  {20030, L" Please start the component to make sure token working properly.\n"}},
                 {CHK_CSP_CORRUPT,
                  {20031, L"The CSP component is corrupted."},
                  {20032, L"Please reinstall token middleware to solve the problem.\n"}}},
                value);
}

std::wstring CertificateText(CheckFlags value, bool forReport) {
  if (value == 0) {
    return forReport ? NoProblem({20033,
                                  L"The certificate's validity in the token has no "
                                  L"problem.\n"}) +
                           L"\n"
                     : L"";
  }
  std::wstring text =
      Blocks({{CHK_NO_TOKEN,
               {20034, L"Diagnostic Tool fail to check the token."},
               {20035, L"Please plug token and try again.\n"}},
              {CHK_TOKEN_ERROR,
               {20036, L"Diagnostic Tool Fail to connect with PKCS11 component."},
               {20037, L"Please re-install middleware and try again.\n"}},
              {CHK_NO_CERTIFICATE,
               {20038,
                L"No certificate in token. Please contact your Register Authority (RA) and enroll "
                L"certificate.\n"}}},
             value);
  const CheckFlags noTokenNorCertificate = CHK_NO_TOKEN | CHK_NO_CERTIFICATE;
  if ((value & noTokenNorCertificate) == noTokenNorCertificate) return text;
  return text +
         Blocks({{CHK_CERT_EXPIRED,
                  {20039, L"One or more of certificate(s) in the token has been expired.\n"},
                  {20040, L"It is recommended that you enroll a new certificate.\n"}},
                 {CHK_CERT_NOT_YET_VALID,
                  {20041, L"One or more of certificate(s) in the token has not yet valid.\n"}},
                 {CHK_CERT_EXPIRING,
                  {20042, L"One or more of certificate(s) in the token will be expired soon. "},
                  {20043, L"It is recommended that you renew your certificate.\n"}}},
                value);
}

std::wstring ContainerText(CheckFlags value) {
  constexpr CheckFlags kNotLoggedIn = 0x101, kKnown = 0xE901;
  std::wstring text = Blocks({{CHK_CONTAINER_NO_CERTIFICATE,
                               {20045, L"Certificate(s) of container is missing."},
                               {20046,
                                L"Import or load the certificate into token to make sure "
                                L"the token working properly.\n"}}},
                             value);
  if (value & kNotLoggedIn) {
    text += Texts({0,
                   {20047,
                    L"Diagnostic tool unable to perform detail diagnosis on some object(s) "
                    L"in the token."},
                   {20048, L"Please login to token and try again.\n"}}) +
            BlockEnd(kNotLoggedIn);
  }
  if (value == CHK_TOKEN_ERROR) {
    text += Texts({0,
                   {20049, L"Diagnostic Tool Fail to connect with PKCS11 component."},
                   {20048, L"Please login token and try again.\n"}}) +
            BlockEnd(CHK_TOKEN_ERROR);
  }
  if (!(value & (kKnown | CHK_TOKEN_ERROR))) {
    text += GetLangText(20050,
                        L"Unknown error. Please re-install middleware to make sure working "
                        L"properly.\n") +
            BlockEnd(value);
  }
  return text;
}

std::wstring VersionText(CheckFlags value, bool forReport) {
  if (value == CHK_UPDATE_AVAILABLE) {
    return Texts({0,
                  {20053, L"The middleware in this computer is outdated."},
                  {20054, L" It is recommended that you update your middleware.\n"}}) +
           BlockEnd(value);
  }
  if (value != 0) {
    return Texts({0,
                  {20055,
                   L"The Diagnostic Tool is failed to check for updated middleware "
                   L"version."},
                  {20056,
                   L"Please make sure the internet connection is connected and try "
                   L"again.\n"}}) +
           BlockEnd(value);
  }
  if (!forReport) return L"";
  return GetLangText(20057, L"The middleware in this computer is up to date.\n") +
         GetLangText(20058, L"Return Code: 0") + GetLangText(20005, L"\n\n");
}

}  // namespace

std::wstring BuildDetailText(const DiagnosticRun& run, DiagnosticItem item, bool forReport) {
  const CheckResults& results = run.results;
  switch (item) {
    case DiagnosticItem::kIntegrity:
      return IntegrityText(run, forReport);
    case DiagnosticItem::kPkcs11AndCsp:
      return Pkcs11Text(run, forReport);
    case DiagnosticItem::kCertificates: {
      std::wstring text = CertificateText(results.certificates, forReport);
      if (results.tokenState != 0 && !(results.certificates & CHK_NO_TOKEN))
        text += ContainerText(results.tokenState);
      return text;
    }
    case DiagnosticItem::kVersion:
      return VersionText(results.version, forReport);
  }
  return L"";
}

std::wstring BuildReport(const DiagnosticRun& run) {
  const struct {
    LangText heading;
    DiagnosticItem item;
  } items[] = {
      {{20006, L"=================Diagnostic Item [1]: Middleware Integrity=================\n"},
       DiagnosticItem::kIntegrity},
      {{20008, L"=================Diagnostic Item [2]: PKCS11 & CSP MODULE=================\n"},
       DiagnosticItem::kPkcs11AndCsp},
      {{20009, L"====================Diagnostic Item [3]: Certificate=====================\n"},
       DiagnosticItem::kCertificates},
      {{20010, L"\n================Diagnostic Item [4]: Middleware Version================\n"},
       DiagnosticItem::kVersion},
  };
  std::wstring report =
      GetLangText(20001,
                  L"=======================================================================\n") +
      GetLangText(20002,
                  L"                           DIAGNOSTIC TOOL REPORT                      \n") +
      GetLangText(20003,
                  L"=======================================================================\n") +
      GetLangText(20004, L"Diagnostic Time: ") + run.time;
  for (const auto& [heading, item] : items) {
    if (item != DiagnosticItem::kVersion) report += GetLangText(20005, L"\n\n");
    report +=
        GetLangText(heading) + GetLangText(20007, L"Result:\n") + BuildDetailText(run, item, true);
  }
  return report;
}

}  // namespace zorv::tokdesk
