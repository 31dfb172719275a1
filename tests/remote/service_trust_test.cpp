#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/remote/remote_fixture.h"
#include "tokdesk/common/files.h"
#include "tokdesk/common/proxy_settings.h"

namespace zorv::test {
namespace {

// A process-wide variable for as long as this object lives; programs started meanwhile inherit it.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name, value.c_str());
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  ~EnvironmentVariable() { SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

class ServiceTrust : public RemoteTest {
 protected:
  std::wstring WriteTemporaryFile(const wchar_t* name, const std::string& content) {
    const std::wstring path = desk::TemporaryFolder() + name;
    WriteWholeFile(path, AsBytes(content));
    return path;
  }
};

// Each server below can only be proven by trusting more than the shipped root and the one issuer
// certificate that it signed.
TEST_F(ServiceTrust, AServerThatCannotBeProvenGetsNoRequest) {
  const std::string foreignRoot = service.CertificatePem("foreign-root");
  const std::wstring foreignRootFile = WriteTemporaryFile(L"foreign-root.pem", foreignRoot);
  const struct {
    const char* listener;
    const char* how;
    const wchar_t* variable = nullptr;
    std::wstring value = {};
  } servers[] = {
      {"wrong-host", "its certificate names another host"},
      {"foreign", "its issuer is not under the shipped root"},
      {"appended", "it chains to a root that came behind the issuer"},
      {"appended", "it chains to OpenSSL's default CA file", L"SSL_CERT_FILE", foreignRootFile},
      {"planted", "it chains to a CA file that this run did not write"},
  };
  service.AnswerStatus({"IsBlock"});
  for (const auto& [listener, how, variable, value] : servers) {
    UseEndpoint(listener);
    std::optional<EnvironmentVariable> environment;
    if (variable) environment.emplace(variable, value);
    const int connectionsBefore = service.Connections(listener);
    {
      const TrayProgram tray;
      if (std::string_view(listener) == "planted")
        WriteTemporaryFile(L"zorv-ca_kel_root.cer", foreignRoot);
      token.Insert();
      AwaitPinPromptAndDecline();
      EXPECT_TRUE(IsPersonal(identity.certificateDer)) << how;
      token.Remove();
    }
    std::vector<ServiceRequest> requests = service.Requests();
    std::erase_if(requests,
                  [&](const ServiceRequest& request) { return request.listener != listener; });
    EXPECT_TRUE(requests.empty()) << how;
    // The tray program did try: once to see the certificate, once more for the exchange.
    EXPECT_GE(service.Connections(listener) - connectionsBefore, 2) << how;
  }
  EXPECT_EQ(token.card().UserTriesLeft(), 3);
}

TEST_F(ServiceTrust, ReachesTheServiceThroughAProxyThatAsksForAPassword) {
  ASSERT_TRUE(product.WriteText(L"ProxyAddr", L"127.0.0.1"));
  ASSERT_TRUE(product.WriteDword(L"ProxyPort", service.Port("proxy")));
  ASSERT_TRUE(product.WriteText(L"ProxyUserName", L"ann"));
  ASSERT_TRUE(product.WriteText(L"ProxyPW", desk::EncodeProxyPassword(L"secret")));
  UseEndpoint("trusted");
  const TrayProgram tray;
  service.AnswerStatus({"IsUnBlock"});
  service.AnswerUnblock("pin", kSoPin);
  token.Insert();
  ServiceRequest report = AwaitReport(1);
  EXPECT_EQ(report.Field("IsUnBlock"), "0");
  EXPECT_EQ(report.listener, "trusted");
  AwaitPinPromptAndDecline();

  UseEndpoint("http");
  service.AnswerStatus({});
  PullToken();
  token.Insert();
  AwaitPinPromptAndDecline();

  const std::string secure = "localhost:" + std::to_string(service.Port("trusted"));
  const std::string plain = "http://127.0.0.1:" + std::to_string(service.Port("http"));
  std::map<std::string, int> passed;
  for (const ServiceRequest& request : service.Requests()) {
    if (request.listener != "proxy") continue;
    if (request.Field("authorized") == "true") ++passed[request.method + ' ' + request.target];
  }
  // The issuer's certificate, then the first look at the server's, then three calls.
  EXPECT_EQ(passed["GET " + plain + "/issuer.cer"], 1);
  EXPECT_EQ(passed["CONNECT " + secure], 4);
  EXPECT_EQ(passed["POST " + plain + "/KeyRelayWS/KeyRelayWebservice"], 1);
  const std::vector<ServiceRequest> calls = service.Calls("getStatusMethod");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].listener, "http");
}

}  // namespace
}  // namespace zorv::test
