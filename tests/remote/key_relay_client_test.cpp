#include "regdesk/remote/key_relay_client.h"

#include <gtest/gtest.h>

#include <future>

#include "base/unique_resource.h"
#include "base/win32.h"

#include "regdesk/remote/ca_file.h"
#include "tests/remote/soap_answer.h"
#include "tests/support/environment.h"
#include "tests/support/openssl_key.h"
#include "tokdesk/common/product_settings.h"

namespace zorv::regdesk {
namespace {

using test::HttpAnswer;
using test::HttpRequest;
using test::HttpServer;
using test::SoapAnswer;

// The stand-in service: answers by the request's element, and keeps every request.
class KeyRelayClientTest : public testing::Test {
 protected:
  KeyRelayClientTest() { EXPECT_TRUE(key_.WriteText(L"WSURL", server_.Url(L"/KeyRelayWS"))); }
  ~KeyRelayClientTest() override { EXPECT_TRUE(key_.DeleteValue(L"WSURL")); }

  std::string Answer(const HttpRequest& request) {
    for (const auto& [element, answer] : answers_) {
      if (request.body.find("<ns1:" + element + ">") != std::string::npos ||
          request.body.find("<ns1:" + element + "/>") != std::string::npos) {
        return answer;
      }
    }
    return HttpAnswer(500, "");
  }

  std::map<std::string, std::string> answers_;
  const RegistryKey key_ = desk::OpenProductKey(KEY_SET_VALUE);
  HttpServer server_{[this](const HttpRequest& request) { return Answer(request); }};
};

TEST_F(KeyRelayClientTest, StatusCallSendsTheCertificatesFields) {
  answers_["getStatusMethod"] = SoapAnswer(
      "<k:getStatusMethodResponse><return><TokenSN>X</TokenSN><IsUnBlock>false</IsUnBlock>"
      "<IsBlock>1</IsBlock><IsCSR>false</IsCSR><IsInitialize>false</IsInitialize>"
      "<IsChangeSOPIN>false</IsChangeSOPIN><IsPushNotice>true</IsPushNotice>"
      "<IsMenuLink>false</IsMenuLink><isInformation>false</isInformation>"
      "<isEnroll>false</isEnroll></return></k:getStatusMethodResponse>");
  const Bytes certificate = test::OpenSslKey::NewRsa().Certificate("Holder Name");
  CKeyRelayClient client;
  ASSERT_EQ(client.PrepareTls(), CKeyRelayClient::kOk);
  TokenStatus status;
  ASSERT_EQ(client.GetStatus("SERIAL  ", certificate, status), CKeyRelayClient::kOk);
  EXPECT_TRUE(status.IsBlock);
  EXPECT_TRUE(status.IsPushNotice);
  EXPECT_FALSE(status.IsUnBlock);

  const std::vector<HttpRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].headers.at("soapaction"), "\"\"");
  const std::string& body = requests[0].body;
  for (const char* part :
       {"<tokenSN>SERIAL  </tokenSN>", "<subjectName>Holder Name</subjectName>",
        "<nameCN>Test CA</nameCN>", "<certSNB>", "<dateValid>", "<dateExpire>"}) {
    EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
  }
  for (const char* absent : {"<MST", "<CMND", "<location", "<state", "xsi:type"}) {
    EXPECT_EQ(body.find(absent), std::string::npos) << absent;
  }
}

TEST_F(KeyRelayClientTest, ReportAndUnblockCode) {
  answers_["setStatusMethod"] =
      SoapAnswer("<k:setStatusMethodResponse><return>true</return></k:setStatusMethodResponse>");
  answers_["getUnblockCodeMethod"] = SoapAnswer(
      "<k:getUnblockCodeMethodResponse><return>CODE</return></k:getUnblockCodeMethodResponse>");
  CKeyRelayClient client;
  ASSERT_EQ(client.PrepareTls(), CKeyRelayClient::kOk);
  EXPECT_EQ(client.SetStatus("S", true, false), CKeyRelayClient::kOk);
  std::string code;
  EXPECT_EQ(client.GetUnblockCode("S", "RAND", code), CKeyRelayClient::kOk);
  EXPECT_EQ(code, "CODE");

  const std::vector<HttpRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const char* part : {"<IsUnBlock>0</IsUnBlock>", "<IsBlock>-1</IsBlock>", "<IsCSR>-1</IsCSR>",
                           "<IsInitialize>-1</IsInitialize>", "<IsChangeSOPIN >-1</IsChangeSOPIN >",
                           "<IsEnroll >-1</IsEnroll >"}) {
    EXPECT_NE(requests[0].body.find(part), std::string::npos) << part;
  }
  EXPECT_NE(requests[1].body.find("<tokenSN>S</tokenSN><rand>RAND</rand>"), std::string::npos);
}

TEST_F(KeyRelayClientTest, FaultsAndEmptyAnswersAreFailures) {
  answers_["getStatusMethod"] = SoapAnswer("<k:getStatusMethodResponse/>");
  answers_["getUnblockCodeMethod"] =
      SoapAnswer("<S:Fault><faultcode>S:Server</faultcode><faultstring>no</faultstring></S:Fault>");
  CKeyRelayClient client;
  ASSERT_EQ(client.PrepareTls(), CKeyRelayClient::kOk);
  TokenStatus status;
  EXPECT_EQ(client.GetStatus("S", {}, status), CKeyRelayClient::kEmptyAnswer);
  std::string code;
  EXPECT_GT(client.GetUnblockCode("S", "R", code), CKeyRelayClient::kEngineError);
  EXPECT_EQ(client.SetStatus("S", false, false) & 0xF0000000, CKeyRelayClient::kEngineError);
}

TEST_F(KeyRelayClientTest, WithoutAWebEndpointNothingIsSent) {
  for (const wchar_t* url : {L"", L"file:///c:/x", L"KeyRelayWS"}) {
    ASSERT_TRUE(key_.WriteText(L"WSURL", url));
    CKeyRelayClient client;
    EXPECT_EQ(client.PrepareTls(), CKeyRelayClient::kNotSetUp);
    EXPECT_EQ(client.SetStatus("S", true, true), CKeyRelayClient::kNotSetUp);
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// One connection on a loopback port, whose answer is a header that never ends: it sends what the
// client takes, and then tells whether the client let the connection go within the deadline.
class EndlessHeaderServer {
 public:
  EndlessHeaderServer() {
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{.sin_family = AF_INET};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    released_ = std::async(std::launch::async, [this] { return Serve(); });
  }
  ~EndlessHeaderServer() { closesocket(listener_); }

  std::wstring Url() const {
    return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/KeyRelayWS";
  }
  bool WasReleased() {
    return released_.wait_for(test::kDeadline) == std::future_status::ready && released_.get();
  }

 private:
  bool Serve() const {
    const SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) return false;
    const ScopeExit close([&] { closesocket(client); });
    char request[4096];
    if (recv(client, request, sizeof request, 0) <= 0) return false;
    const std::string start = "HTTP/1.1 200 OK\r\nX-Filler: ";
    send(client, start.data(), start.size(), 0);
    const std::string filler(64 * 1024, 'a');
    u_long nonBlocking = 1;
    ioctlsocket(client, FIONBIO, &nonBlocking);
    for (size_t sent = 0; sent < 4 * 1024 * 1024;) {
      const int part = send(client, filler.data(), filler.size(), 0);
      if (part > 0) {
        sent += part;
      } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
        break;  // The client reads no more.
      } else {
        return true;  // It has closed the connection.
      }
    }
    // A closed connection becomes readable and reads its end, or fails.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(client, &readable);
    timeval wait{static_cast<long>(test::kDeadline.count()), 0};
    if (select(0, &readable, nullptr, nullptr, &wait) != 1) return false;
    char rest;
    return recv(client, &rest, 1, 0) <= 0;
  }

  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::future<bool> released_;
};

// Nothing of the client, neither its socket nor what it read, outlives a call whose answer has a
// header without end.
TEST_F(KeyRelayClientTest, AnEndlessHeaderFailsTheCallAndLetsItsConnectionGo) {
  EndlessHeaderServer endless;
  ASSERT_TRUE(key_.WriteText(L"WSURL", endless.Url()));
  CKeyRelayClient client;
  ASSERT_EQ(client.PrepareTls(), CKeyRelayClient::kOk);
  TokenStatus status;
  EXPECT_GT(client.GetStatus("S", {}, status), CKeyRelayClient::kEngineError);
  EXPECT_TRUE(endless.WasReleased());  // While the client lives on.
}

// A server whose certificate names no issuer to fetch can never chain to the shipped root.
TEST_F(KeyRelayClientTest, AnUnprovableServerGetsNoRequest) {
  const test::UniqueTls tls = test::SelfSignedLocalhost();
  HttpServer secure([](const HttpRequest&) { return HttpAnswer(500, ""); }, tls.Get());
  ASSERT_TRUE(key_.WriteText(L"WSURL", secure.Url(L"/KeyRelayWS")));
  ASSERT_TRUE(CaFile::Instance().Discard());

  for (int exchange = 0; exchange < 2; ++exchange) {
    CKeyRelayClient client;
    EXPECT_EQ(client.PrepareTls(), CKeyRelayClient::kNotSetUp);
    EXPECT_EQ(client.SetStatus("S", true, true), CKeyRelayClient::kNotSetUp);
  }
  EXPECT_FALSE(CaFile::Instance().IsBuilt());
  EXPECT_TRUE(secure.Requests().empty());
}

}  // namespace
}  // namespace zorv::regdesk
