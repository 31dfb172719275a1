#include "tests/remote/remote_fixture.h"

#include "base/win32_handles.h"
#include "tokdesk/common/product_settings.h"

namespace zorv::test {
namespace {

constexpr wchar_t kMessageBoxClass[] = L"ZORV_REGDESK_#001000b";
constexpr wchar_t kPinPrompt[] = L"The user PIN has not been changed after initialized.";

}  // namespace

std::string TokenSerial(const CK_TOKEN_INFO& info) {
  const std::string_view field(reinterpret_cast<const char*>(info.serialNumber),
                               sizeof info.serialNumber);
  return std::string(field.substr(0, field.find('\0')));
}

void AwaitPinPromptAndDecline() {
  const WindowDriver box = WindowDriver::Await({.className = kMessageBoxClass});
  const std::vector<std::wstring> texts = box.Texts();
  EXPECT_TRUE(std::ranges::any_of(texts, [](const std::wstring& text) {
    return text.find(kPinPrompt) != text.npos;
  })) << "another box came first";
  box.Control(IDNO).Click();
  box.AwaitClosed();
}

RemoteTest::RemoteTest()
    : product(desk::OpenProductKey(KEY_SET_VALUE)),
      identity(token.AddIdentity()),
      serial(TokenSerial(token.Info())) {
  WriteWholeFile(InstallFolder() / "zorv-ca_kel.cer", AsBytes(service.CertificatePem("root")));
  UseEndpoint("http");
  token.Remove();
}

RemoteTest::~RemoteTest() = default;

void RemoteTest::UseEndpoint(const std::string& listener) {
  if (!product.WriteText(L"WSURL", service.Endpoint(listener)))
    throw std::runtime_error("cannot set the endpoint");
}

void RemoteTest::PullToken() {
  token.Remove();
  if (!WaitUntil([&] { return !IsPersonal(identity.certificateDer); }))
    throw std::runtime_error("the tray program kept the token's certificate");
}

ServiceRequest RemoteTest::AwaitReport(size_t count, std::chrono::milliseconds deadline) {
  const std::vector<ServiceRequest> reports =
      service.AwaitCalls("setStatusMethod", count, deadline);
  if (reports.size() < count) {
    std::string seen;
    for (const ServiceRequest& request : service.Requests())
      seen += ' ' + request.listener + ':' + request.method + ':' + request.operation;
    throw std::runtime_error("the tray program sent no report " + std::to_string(count) +
                             "; the service saw" + seen);
  }
  return reports[count - 1];
}

}  // namespace zorv::test
