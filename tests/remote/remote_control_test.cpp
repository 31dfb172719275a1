#include <gtest/gtest.h>

#include <functional>

#include "settings.h"
#include "tests/remote/remote_fixture.h"

#include <openssl/x509.h>

namespace zorv::test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

const Fields kNothingDone = {{"IsUnBlock", "-1"},    {"IsBlock", "-1"},       {"IsCSR", "-1"},
                             {"IsInitialize", "-1"}, {"IsChangeSOPIN", "-1"}, {"IsEnroll", "-1"}};

// The report's flags, after its serial number.
Fields Flags(const ServiceRequest& report) {
  return {report.fields.begin() + 1, report.fields.end()};
}

Fields Done(const char* flag) {
  Fields fields = kNothingDone;
  std::ranges::find(fields, flag, &Fields::value_type::first)->second = "0";
  return fields;
}

// Text that the service decodes as UTF-8 after the tray program has taken each byte of it for a
// Latin-1 character: the service expects its texts encoded twice.
std::string EncodedTwice(std::string_view utf8) {
  std::string twice;
  for (const uint8_t byte : utf8) {
    if (byte < 0x80) {
      twice += static_cast<char>(byte);
    } else {
      twice += static_cast<char>(0xC0 | byte >> 6);
      twice += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return twice;
}

// A holder's certificate from a CA of its own, with every field that the service is told of. Its
// serial number's first byte has the high bit set, so its encoding begins with a zero byte.
Bytes HolderCertificate() {
  const UniqueResource<EVP_PKEY*, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  const UniqueResource<X509*, X509_free> certificate(X509_new());
  X509* x509 = certificate.Get();
  const auto add = [](X509_NAME* name, int type, const char* text) {
    return X509_NAME_add_entry_by_NID(name, type, MBSTRING_UTF8,
                                      reinterpret_cast<const uint8_t*>(text), -1, -1, 0) == 1;
  };
  X509_NAME* subject = X509_get_subject_name(x509);
  const uint8_t serial[] = {0xF1, 0x02, 0x03};
  const UniqueResource<BIGNUM*, BN_free> number(BN_bin2bn(serial, sizeof serial, nullptr));
  const bool made = X509_set_version(x509, X509_VERSION_3) &&
                    BN_to_ASN1_INTEGER(number.Get(), X509_get_serialNumber(x509)) &&
                    add(subject, NID_commonName, "Nguy\xE1\xBB\x85n V\xC4\x83n An") &&
                    add(subject, NID_userId, "MST:0101234567") &&
                    add(subject, NID_userId, "CMND:012345678") &&
                    add(subject, NID_localityName, "H\xC3\xA0 N\xE1\xBB\x99i") &&
                    add(subject, NID_stateOrProvinceName, "HN") &&
                    add(X509_get_issuer_name(x509), NID_commonName, "Test Holder CA") &&
                    ASN1_TIME_set_string_X509(X509_getm_notBefore(x509), "20200101000000Z") &&
                    ASN1_TIME_set_string_X509(X509_getm_notAfter(x509), "20500630120000Z") &&
                    X509_set_pubkey(x509, key.Get()) && X509_sign(x509, key.Get(), EVP_sha256());
  if (!made) throw std::runtime_error("cannot make a holder certificate");
  Bytes der(i2d_X509(x509, nullptr));
  uint8_t* end = der.data();
  i2d_X509(x509, &end);
  return der;
}

class RemoteControl : public RemoteTest {
 protected:
  // What the tray program asks of the service at the first insertion that it sees after `add` has
  // put something on the token; the PIN prompt that follows is declined.
  std::vector<ServiceRequest> StatusCallsAfter(const std::function<void()>& add) {
    token.Insert();
    add();
    token.Remove();
    const TrayProgram tray;
    token.Insert();
    AwaitPinPromptAndDecline();
    return service.Calls("getStatusMethod");
  }
};

TEST_F(RemoteControl, AsksOncePerCertificateWithItsFields) {
  const Bytes holder = HolderCertificate();
  const std::vector<ServiceRequest> calls = StatusCallsAfter([&] { token.AddCertificate(holder); });
  ASSERT_EQ(calls.size(), 2u);
  const auto holderCall = std::ranges::find(calls, "00F10203", [](const ServiceRequest& call) {
    return call.Field("certSNB").value_or("");
  });
  ASSERT_NE(holderCall, calls.end());
  EXPECT_EQ(holderCall->fields,
            (Fields{{"tokenSN", serial},
                    {"MST", "0101234567"},
                    {"certSNB", "00F10203"},
                    {"subjectName", EncodedTwice("Nguy\xE1\xBB\x85n V\xC4\x83n An")},
                    {"dateValid", "2020-01-01T00:00:00Z"},
                    {"dateExpire", "2050-06-30T12:00:00Z"},
                    {"nameCN", "Test Holder CA"},
                    {"CMND", "012345678"},
                    {"location", EncodedTwice("H\xC3\xA0 N\xE1\xBB\x99i")},
                    {"state", "HN"}}));
  EXPECT_EQ(holderCall->xmlNamespace, settings::kServiceNamespace);
  EXPECT_EQ(holderCall->listener, "http");

  // The certificate that the card made names only its holder.
  const ServiceRequest& own = calls[holderCall == calls.begin() ? 1 : 0];
  std::vector<std::string> names;
  for (const auto& [name, value] : own.fields) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"tokenSN", "certSNB", "subjectName", "dateValid",
                                             "dateExpire", "nameCN"}));
  EXPECT_EQ(own.Field("subjectName"), "Demo Holder");
  EXPECT_TRUE(service.Calls("setStatusMethod").empty()) << "nothing was asked, nothing reported";
}

// A common name that holds what looks like another entry of the name is not that entry.
TEST_F(RemoteControl, TakesTaxAndIdentityNumbersOnlyFromTheirOwnEntries) {
  const std::vector<ServiceRequest> calls =
      StatusCallsAfter([&] { token.AddIdentity({.commonName = "Holder/UID=MST:1/UID=CMND:2"}); });
  ASSERT_EQ(calls.size(), 2u);
  for (const ServiceRequest& call : calls) {
    EXPECT_FALSE(call.Field("MST")) << *call.Field("subjectName");
    EXPECT_FALSE(call.Field("CMND")) << *call.Field("subjectName");
  }
}

TEST_F(RemoteControl, BlocksThenUnblocksTwiceInOneRun) {
  UseEndpoint("trusted");
  token.Insert();
  token.AcceptUserPin();
  token.Remove();
  const TrayProgram tray;

  service.AnswerStatus({"IsBlock", "IsPushNotice"});
  token.Insert();
  EXPECT_EQ(Flags(AwaitReport(1)), Done("IsBlock"));
  EXPECT_EQ(token.card().UserTriesLeft(), 0);
  EXPECT_TRUE(token.Info().flags & CKF_USER_PIN_LOCKED);
  EXPECT_EQ(token.card().SoTriesLeft(), 3);
  EXPECT_TRUE(service.Calls("getUnblockCodeMethod").empty());

  service.AnswerStatus({"IsUnBlock", "IsBlock"});
  service.AnswerUnblock("pin", kSoPin);
  for (size_t unblock = 1; unblock <= 2; ++unblock) {
    PullToken();
    token.Insert();
    EXPECT_EQ(Flags(AwaitReport(1 + unblock)), Done("IsUnBlock")) << unblock;
    AwaitPinPromptAndDecline();
    EXPECT_TRUE(token.Info().flags & CKF_USER_PIN_TO_BE_CHANGED);
    const client::TokenSession session(token.slot());
    ASSERT_EQ(session.Login(settings::kDefaultUserPin), CKR_OK) << unblock;
    EXPECT_EQ(token.card().SoTriesLeft(), 3);
    // So that the next unblock has something to undo.
    Require(session.SetPin(settings::kDefaultUserPin, "11223344"));
  }

  const std::vector<ServiceRequest> challenges = service.Calls("getUnblockCodeMethod");
  ASSERT_EQ(challenges.size(), 2u);
  for (const ServiceRequest& challenge : challenges) {
    EXPECT_EQ(challenge.Field("tokenSN"), serial);
    EXPECT_EQ(challenge.Field("rand.serial"), serial);
    EXPECT_EQ(challenge.Field("rand.digits").value_or("").size(), 10u);
    EXPECT_EQ(challenge.listener, "trusted");
  }
  EXPECT_NE(challenges[0].Field("rand.digits"), challenges[1].Field("rand.digits"));
}

TEST_F(RemoteControl, FailedUnblocksSpendNoTry) {
  token.Insert();
  token.AcceptUserPin();
  token.Remove();
  const TrayProgram tray;
  service.AnswerStatus({"IsUnBlock"});
  const struct {
    const char* mode;
    std::string value;
  } answers[] = {
      {"fault", ""},       {"none", ""}, {"raw", "not base64!"},
      {"raw", "a6xjx04W"},  // six bytes: no whole block
      {"pin", ""},          // an empty SO PIN would cost a try
  };
  size_t exchanges = 0;
  for (const auto& [mode, value] : answers) {
    service.AnswerUnblock(mode, value);
    token.Insert();
    EXPECT_EQ(Flags(AwaitReport(++exchanges)), kNothingDone) << mode << ' ' << value;
    EXPECT_EQ(token.card().SoTriesLeft(), 3) << mode << ' ' << value;
    EXPECT_EQ(token.card().UserTriesLeft(), 3) << mode << ' ' << value;
    PullToken();
  }
  token.Insert();
  EXPECT_FALSE(token.Info().flags & CKF_USER_PIN_TO_BE_CHANGED);
  EXPECT_EQ(client::TokenSession(token.slot()).Login(kUserPin), CKR_OK);
}

// The new PIN key's answer lost, or its command refused: the report says what the card holds, that
// PIN is in force, and no try is spent.
TEST_F(RemoteControl, AnUnblockThatTheCardCutsReportsThePinInForce) {
  token.Insert();
  token.AcceptUserPin();
  token.Remove();
  const TrayProgram tray;
  service.AnswerStatus({"IsUnBlock"});
  service.AnswerUnblock("pin", kSoPin);
  constexpr uint8_t kUpdateKey = 0xE5;
  const struct {
    const char* name;
    Fault fault;
    bool done;
  } cuts[] = {
      {"the new PIN key taken, its answer lost",
       {.effect = Effect::LoseAnswer, .match = {kUpdateKey}},
       true},
      {"the new PIN key refused",
       {.effect = Effect::Status, .bytes = Hex("6581"), .match = {kUpdateKey}},
       false},
  };
  size_t reports = 0;
  for (const auto& [name, fault, done] : cuts) {
    SCOPED_TRACE(name);
    token.card().Inject(fault);
    token.Insert();
    EXPECT_EQ(Flags(AwaitReport(++reports)), done ? Done("IsUnBlock") : kNothingDone);
    EXPECT_EQ(token.card().ClearFaults(), 0);
    if (done) AwaitPinPromptAndDecline();
    EXPECT_EQ(token.card().SoTriesLeft(), 3);
    EXPECT_EQ(token.card().UserTriesLeft(), 3);
    const std::string pin = done ? std::string(settings::kDefaultUserPin) : kUserPin;
    EXPECT_EQ(client::TokenSession(token.slot()).SetPin(pin, kUserPin), CKR_OK);
    PullToken();
  }
}

TEST_F(RemoteControl, AnUnansweredUnblockTimesOutAndSpendsNoTry) {
  token.Insert();
  token.AcceptUserPin();
  token.Remove();
  const TrayProgram tray;
  service.AnswerStatus({"IsUnBlock"});
  service.AnswerUnblock("pin", kSoPin, /*hold=*/true);
  token.Insert();
  // The client waits 45 seconds for an answer.
  EXPECT_EQ(Flags(AwaitReport(1, std::chrono::seconds(150))), kNothingDone);
  EXPECT_EQ(token.card().SoTriesLeft(), 3);
  EXPECT_FALSE(token.Info().flags & CKF_USER_PIN_TO_BE_CHANGED);
  service.Release();
}

TEST_F(RemoteControl, ATokenSwappedInDuringASlowAnswerIsLeftAlone) {
  token.Insert();
  token.AcceptUserPin();
  token.Remove();
  const SimulatedCard other = token.card().Clone();
  const TrayProgram tray;
  service.AnswerStatus({"IsUnBlock"}, serial);
  service.AnswerUnblock("pin", kSoPin, /*hold=*/true);
  token.Insert();
  ASSERT_EQ(service.AwaitCalls("getUnblockCodeMethod", 1).size(), 1u);

  token.reader().Insert(other);
  service.Release();
  const ServiceRequest report = AwaitReport(1);
  EXPECT_EQ(report.Field("tokenSN"), serial);
  EXPECT_EQ(Flags(report), kNothingDone);
  for (const SimulatedCard* card : {&token.card(), &other}) {
    EXPECT_EQ(card->SoTriesLeft(), 3);
    EXPECT_EQ(card->UserTriesLeft(), 3);
  }
  const CK_SLOT_ID slot = WaitForToken(token.reader().Name());
  CK_TOKEN_INFO info;
  ASSERT_EQ(P11().C_GetTokenInfo(slot, &info), CKR_OK);
  EXPECT_NE(TokenSerial(info), serial);
  EXPECT_FALSE(info.flags & CKF_USER_PIN_TO_BE_CHANGED);
  EXPECT_EQ(client::TokenSession(slot).Login(kUserPin), CKR_OK);
}

}  // namespace
}  // namespace zorv::test
