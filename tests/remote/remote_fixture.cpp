#include "tests/remote/remote_fixture.h"

#include "base/win32_handles.h"
#include "tokdesk/common/product_settings.h"

namespace zorv::test {

std::string TokenSerial(const CK_TOKEN_INFO& info) {
  const std::string_view field(reinterpret_cast<const char*>(info.serialNumber),
                               sizeof info.serialNumber);
  return std::string(field.substr(0, field.find('\0')));
}

void AwaitPinPromptAndDecline() {
  const WindowDriver box = AwaitMessageBox();
  EXPECT_TRUE(Shows(box, L"The user PIN has not been changed after initialized."))
      << "another box came first";
  box.Control(IDNO).Click();
  box.AwaitClosed();
}

TrayService::TrayService() : product(desk::OpenProductKey(KEY_SET_VALUE)) {
  WriteWholeFile(InstallFolder() / "zorv-ca_kel.cer", AsBytes(service.CertificatePem("root")));
  UseEndpoint("http");
}

void TrayService::UseEndpoint(const std::string& listener) {
  if (!product.WriteText(L"WSURL", service.Endpoint(listener)))
    throw std::runtime_error("cannot set the endpoint");
}

ServiceRequest TrayService::AwaitReport(size_t count, std::chrono::milliseconds deadline) {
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

RemoteTest::RemoteTest() : identity(token.AddIdentity()), serial(TokenSerial(token.Info())) {
  token.Remove();
}

RemoteTest::~RemoteTest() = default;

void RemoteTest::PullToken() {
  token.Remove();
  if (!WaitUntil([&] { return !IsPersonal(identity.certificateDer); }))
    throw std::runtime_error("the tray program kept the token's certificate");
}

}  // namespace zorv::test
