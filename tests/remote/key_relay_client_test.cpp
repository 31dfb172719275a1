#include "regdesk/remote/key_relay_client.h"

#include <gtest/gtest.h>

#include "regdesk/remote/ca_file.h"
#include "tests/remote/soap_answer.h"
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
