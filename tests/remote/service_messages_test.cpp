#include <functional>

#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/remote/soap_answer.h"

#include <soapKeyRelayWebserviceProxy.h>

namespace zorv::test {
namespace {

using Proxy = KeyRelayWebserviceProxy;

// 2050-01-01T00:00:00Z: past what a 32-bit time can hold.
constexpr time_t k2050 = 2'524'608'000;

std::string Text(const char* text) { return text ? text : "(null)"; }
std::string Flag(const bool* flag) { return flag ? (*flag ? "true" : "false") : "(null)"; }

// What the proxy wrote inside the SOAP body.
std::string BodyOf(const std::string& message) {
  constexpr std::string_view kOpen = "<SOAP-ENV:Body>", kClose = "</SOAP-ENV:Body>";
  const size_t begin = message.find(kOpen), end = message.find(kClose);
  if (begin == message.npos || end == message.npos) return "no body in " + message;
  return message.substr(begin + kOpen.size(), end - begin - kOpen.size());
}

// One operation: the request that it writes, the answer that the service gives, and what the
// proxy reads from that answer.
struct Operation {
  std::string name;
  std::function<int(Proxy&, const char* endpoint, std::string& read)> call;
  std::string request, answer, read;
};

const std::vector<Operation>& Operations() {
  static char text[] = "T", other[] = "\xE9";  // the second is Latin-1, which goes out as UTF-8
  static const std::vector<Operation> operations = {
      {"test",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         ns1__test request;
         ns1__testResponse response;
         const int error = proxy.test(endpoint, nullptr, &request, &response);
         read = std::to_string(response.return_);
         return error;
       },
       "<ns1:test><para>0</para></ns1:test>",
       "<k:testResponse><return>-7</return></k:testResponse>", "-7"},
      {"getRequestUnlockMethod",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         ns1__getRequestUnlockMethod request;
         request.tokenSN = text;
         request.certSerial = other;
         ns1__getRequestUnlockMethodResponse response;
         const int error = proxy.getRequestUnlockMethod(endpoint, nullptr, &request, &response);
         read = Text(response.return_);
         return error;
       },
       "<ns1:getRequestUnlockMethod><tokenSN>T</tokenSN><certSerial>\xC3\xA9</certSerial>"
       "</ns1:getRequestUnlockMethod>",
       "<k:getRequestUnlockMethodResponse><return>R&amp;1</return>"
       "</k:getRequestUnlockMethodResponse>",
       "R&1"},
      {"getActiveCodeUnlockMethod",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         ns1__getActiveCodeUnlockMethod request;
         request.tokenSN = text;
         request.activeCode = text;
         ns1__getActiveCodeUnlockMethodResponse response;
         const int error = proxy.getActiveCodeUnlockMethod(endpoint, nullptr, &request, &response);
         read = Text(response.return_);
         return error;
       },
       "<ns1:getActiveCodeUnlockMethod><activeCode>T</activeCode><tokenSN>T</tokenSN>"
       "</ns1:getActiveCodeUnlockMethod>",
       "<k:getActiveCodeUnlockMethodResponse/>", "(null)"},
      {"setInfoMethod",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         ns1__setInfoMethod request;
         request.tokenSN = text;
         request.mst = text;
         ns1__setInfoMethodResponse response;
         const int error = proxy.setInfoMethod(endpoint, nullptr, &request, &response);
         read = Flag(response.return_);
         return error;
       },
       "<ns1:setInfoMethod><tokenSN>T</tokenSN><DateLimit>0</DateLimit><mst>T</mst>"
       "</ns1:setInfoMethod>",
       "<k:setInfoMethodResponse><return>1</return></k:setInfoMethodResponse>", "true"},
      {"getCerMethod",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         ns1__getCerMethod request;
         ns1__getCerMethodResponse response;
         const int error = proxy.getCerMethod(endpoint, nullptr, &request, &response);
         const ns1__cerResp* cer = response.return_;
         read = cer ? std::to_string(cer->returnCode) + ' ' + Text(cer->cer) : "(null)";
         return error;
       },
       "<ns1:getCerMethod></ns1:getCerMethod>",
       "<k:getCerMethodResponse><return><cer i:nil=\"true\"/><returnCode>3</returnCode>"
       "</return></k:getCerMethodResponse>",
       "3 (null)"},
      {"getStatusMethod",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         time_t valid = k2050, expire = 0;
         ns1__getStatusMethod request;
         request.tokenSN = request.MST = request.certSNB = request.subjectName = text;
         request.nameCN = request.CMND = request.location = request.state = text;
         request.dateValid = &valid;
         request.dateExpire = &expire;
         ns1__getStatusMethodResponse response;
         const int error = proxy.getStatusMethod(endpoint, nullptr, &request, &response);
         const ns1__status* status = response.return_;
         read = status ? Text(status->TokenSN) + ' ' + Flag(&status->IsUnBlock) + ' ' +
                             Flag(&status->IsBlock) + ' ' + Flag(&status->isInformation) + ' ' +
                             Flag(&status->isEnroll)
                       : "(null)";
         return error;
       },
       "<ns1:getStatusMethod><tokenSN>T</tokenSN><MST>T</MST><certSNB>T</certSNB>"
       "<subjectName>T</subjectName><dateValid>2050-01-01T00:00:00Z</dateValid>"
       "<dateExpire>1970-01-01T00:00:00Z</dateExpire><nameCN>T</nameCN><CMND>T</CMND>"
       "<location>T</location><state>T</state></ns1:getStatusMethod>",
       "<k:getStatusMethodResponse><return><isEnroll>true</isEnroll><IsBlock>1</IsBlock>"
       "<TokenSN>\xC3\xA9</TokenSN><isInformation>0</isInformation></return>"
       "</k:getStatusMethodResponse>",
       "\xE9 false true false true"},
      {"setStatusMethod",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         ns1__setStatusMethod request;
         request.IsBlock = -1;
         ns1__setStatusMethodResponse response;
         const int error = proxy.setStatusMethod(endpoint, nullptr, &request, &response);
         read = Flag(response.return_);
         return error;
       },
       "<ns1:setStatusMethod><IsUnBlock>0</IsUnBlock><IsBlock>-1</IsBlock><IsCSR>0</IsCSR>"
       "<IsInitialize>0</IsInitialize><IsChangeSOPIN >0</IsChangeSOPIN ><IsEnroll >0</IsEnroll >"
       "</ns1:setStatusMethod>",
       "<k:setStatusMethodResponse><return>false</return></k:setStatusMethodResponse>", "false"},
      {"getUnblockCodeMethod",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         ns1__getUnblockCodeMethod request;
         request.rand = text;
         ns1__getUnblockCodeMethodResponse response;
         const int error = proxy.getUnblockCodeMethod(endpoint, nullptr, &request, &response);
         read = Text(response.return_);
         return error;
       },
       "<ns1:getUnblockCodeMethod><rand>T</rand></ns1:getUnblockCodeMethod>",
       "<k:getUnblockCodeMethodResponse><return>a6xj+/=</return>"
       "</k:getUnblockCodeMethodResponse>",
       "a6xj+/="},
      {"getChangeSOPINCodeMethod",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         ns1__getChangeSOPINCodeMethod request;
         request.tokenSN = text;
         request.rand = text;
         ns1__getChangeSOPINCodeMethodResponse response;
         const int error = proxy.getChangeSOPINCodeMethod(endpoint, nullptr, &request, &response);
         read = Text(response.return_);
         return error;
       },
       "<ns1:getChangeSOPINCodeMethod><tokenSN>T</tokenSN><rand>T</rand>"
       "</ns1:getChangeSOPINCodeMethod>",
       "<k:getChangeSOPINCodeMethodResponse><return>C</return>"
       "</k:getChangeSOPINCodeMethodResponse>",
       "C"},
      {"getInitializeMethod",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         ns1__getInitializeMethod request;
         request.tokenSN = text;
         ns1__getInitializeMethodResponse response;
         const int error = proxy.getInitializeMethod(endpoint, nullptr, &request, &response);
         const ns1__initialize* init = response.return_;
         read = init ? Text(init->SOPIN) + ' ' + Text(init->UPIN) + ' ' + Text(init->SOPINCounter) +
                           ' ' + Text(init->UPINCounter) + ' ' + Text(init->TokenName) + ' ' +
                           Text(init->NumKeypair)
                     : "(null)";
         return error;
       },
       "<ns1:getInitializeMethod><tokenSN>T</tokenSN></ns1:getInitializeMethod>",
       "<k:getInitializeMethodResponse><return><SOPIN>s</SOPIN><UPIN>u</UPIN>"
       "<SOPINCounter>3</SOPINCounter><UPINCounter>5</UPINCounter><TokenName>n</TokenName>"
       "<NumKeypair>2</NumKeypair></return></k:getInitializeMethodResponse>",
       "s u 3 5 n 2"},
      {"getCusInfoMethod",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         ns1__getCusInfoMethod request;
         request.tokenSN = text;
         ns1__getCusInfoMethodResponse response;
         const int error = proxy.getCusInfoMethod(endpoint, nullptr, &request, &response);
         const ns1__cusInfo* info = response.return_;
         read = info ? Text(info->TokenSN) + ' ' + Text(info->MobileNo) + ' ' + Text(info->Mail) +
                           ' ' + Text(info->Address) + ' ' + Text(info->GroupID)
                     : "(null)";
         return error;
       },
       "<ns1:getCusInfoMethod><tokenSN>T</tokenSN></ns1:getCusInfoMethod>",
       "<k:getCusInfoMethodResponse><return><GroupID>g</GroupID><Mail>m</Mail>"
       "<unknown><deep>x</deep></unknown><TokenSN>t</TokenSN></return>"
       "</k:getCusInfoMethodResponse>",
       "t (null) m (null) g"},
      {"setCusInfoMethod",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         ns1__cusInfo info;
         info.Mail = text;
         ns1__setCusInfoMethod request;
         request.cusInfo = &info;
         ns1__setCusInfoMethodResponse response;
         const int error = proxy.setCusInfoMethod(endpoint, nullptr, &request, &response);
         read = Flag(response.return_);
         return error;
       },
       "<ns1:setCusInfoMethod><cusInfo><TokenSN xsi:nil=\"true\"/><MobileNo xsi:nil=\"true\"/>"
       "<Mail>T</Mail><Address xsi:nil=\"true\"/><GroupID xsi:nil=\"true\"/></cusInfo>"
       "</ns1:setCusInfoMethod>",
       "<k:setCusInfoMethodResponse/>", "(null)"},
      {"getMenuLinkMethod",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         ns1__getMenuLinkMethod request;
         request.tokenSN = text;
         ns1__getMenuLinkMethodResponse response;
         const int error = proxy.getMenuLinkMethod(endpoint, nullptr, &request, &response);
         const ns1__menuLink* link = response.return_;
         read = link
                    ? Text(link->TokenSN) + ' ' + Text(link->NameLink) + ' ' + Text(link->LinkValue)
                    : "(null)";
         return error;
       },
       "<ns1:getMenuLinkMethod><tokenSN>T</tokenSN></ns1:getMenuLinkMethod>",
       "<k:getMenuLinkMethodResponse><return><TokenSN>t</TokenSN><NameLink>Help</NameLink>"
       "<LinkValue>http://h/</LinkValue></return></k:getMenuLinkMethodResponse>",
       "t Help http://h/"},
      {"getPushNoticeMethod",
       [](Proxy& proxy, const char* endpoint, std::string& read) {
         ns1__getPushNoticeMethod request;
         request.tokenSN = text;
         ns1__getPushNoticeMethodResponse response;
         const int error = proxy.getPushNoticeMethod(endpoint, nullptr, &request, &response);
         const ns1__pushNotice* notice = response.return_;
         read = notice ? Text(notice->TokenSN) + ' ' + Text(notice->NoticeInfo) + ' ' +
                             Text(notice->LinkNotice) + ' ' + Text(notice->ColorText) + ' ' +
                             Text(notice->ColorBkgr)
                       : "(null)";
         return error;
       },
       "<ns1:getPushNoticeMethod><tokenSN>T</tokenSN></ns1:getPushNoticeMethod>",
       "<k:getPushNoticeMethodResponse><return i:nil=\"true\"/></k:getPushNoticeMethodResponse>",
       "(null)"},
  };
  return operations;
}

// The stand-in answers each operation's request element with that operation's row.
class ServiceMessagesTest : public testing::Test {
 protected:
  std::string Answer(const HttpRequest& request) {
    for (const Operation& operation : Operations()) {
      if (BodyOf(request.body).starts_with("<ns1:" + operation.name + '>'))
        return answer_(operation);
    }
    return HttpAnswer(400, "");
  }

  std::function<std::string(const Operation&)> answer_ = [](const Operation& operation) {
    return SoapAnswer(operation.answer);
  };
  HttpServer server_{[this](const HttpRequest& request) { return Answer(request); }};
  const std::string endpoint_ = WideToUtf8(server_.Url(L"/KeyRelayWS/KeyRelayWebservice"));
};

TEST_F(ServiceMessagesTest, EveryOperationWritesItsRequestAndReadsItsAnswer) {
  const std::vector<Operation>& operations = Operations();
  ASSERT_EQ(operations.size(), 14u);
  for (const Operation& operation : operations) {
    Proxy proxy;
    std::string read;
    EXPECT_EQ(operation.call(proxy, endpoint_.c_str(), read), SOAP_OK) << operation.name;
    EXPECT_EQ(read, operation.read) << operation.name;
  }
  const std::vector<HttpRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), operations.size());
  for (size_t i = 0; i < operations.size(); ++i) {
    EXPECT_EQ(BodyOf(requests[i].body), operations[i].request);
    EXPECT_EQ(requests[i].target, "/KeyRelayWS/KeyRelayWebservice");
    EXPECT_EQ(requests[i].headers.at("soapaction"), "\"\"") << operations[i].name;
  }
  EXPECT_NE(requests[0].body.find("xmlns:ns1=\"" + std::string(settings::kServiceNamespace) + '"'),
            std::string::npos);
}

TEST_F(ServiceMessagesTest, FaultsAndStrangeAnswersAreTheEnginesErrors) {
  const struct {
    const char* what;
    std::string answer;
    int error;
  } answers[] = {
      {"a fault",
       SoapAnswer("<S:Fault><faultcode>S:Server</faultcode>"
                  "<faultstring>no</faultstring></S:Fault>",
                  500),
       SOAP_FAULT},
      {"a boolean that is no boolean",
       SoapAnswer("<k:setStatusMethodResponse><return>yes</return></k:setStatusMethodResponse>"),
       SOAP_TYPE},
      // Without an envelope the engine reports the answer's HTTP status.
      {"not XML", HttpAnswer(200, "<<<", "Content-Type: text/xml\r\n"), 200},
  };
  for (const auto& [what, answer, error] : answers) {
    answer_ = [&](const Operation&) { return answer; };
    Proxy proxy;
    ns1__setStatusMethod request;
    ns1__setStatusMethodResponse response;
    EXPECT_EQ(proxy.setStatusMethod(endpoint_.c_str(), nullptr, &request, &response), error)
        << what;
  }
}

}  // namespace
}  // namespace zorv::test
