#include "tests/remote/key_relay_service.h"

#include <stdexcept>

#include "base/hex.h"
#include "base/text.h"
#include "settings.h"
#include "tests/support/environment.h"

namespace zorv::test {
namespace {

std::string Unhex(const std::string& digits) { return std::string(AsText(Hex(digits))); }

std::string ToHex(std::string_view text) { return BytesToHex(AsBytes(text)); }

}  // namespace

std::optional<std::string> ServiceRequest::Field(std::string_view name) const {
  const auto found = std::ranges::find(fields, name, &std::pair<std::string, std::string>::first);
  if (found == fields.end()) return {};
  return found->second;
}

KeyRelayService::KeyRelayService() : connection_("ZORV_KEY_RELAY_PORT") {
  Ask({"key", BytesToHex(settings::kUnblockKey)});
}

simulator::Fields KeyRelayService::Ask(simulator::Fields request) {
  const simulator::Fields answer = connection_.Exchange(request);
  if (answer.empty()) throw std::runtime_error("there is no stand-in service; use ./dev test");
  if (answer[0] != "0") throw std::runtime_error("stand-in service: " + answer.back());
  return {answer.begin() + 1, answer.end()};
}

uint16_t KeyRelayService::Port(const std::string& listener) {
  return std::stoi(Ask({"port", listener})[0]);
}

std::wstring KeyRelayService::Endpoint(const std::string& listener) {
  const std::wstring url = listener == "http" ? L"http://127.0.0.1:" : L"https://localhost:";
  return url + std::to_wstring(Port(listener)) + L"/KeyRelayWS/KeyRelayWebservice";
}

std::string KeyRelayService::CertificatePem(const std::string& authority) {
  return Unhex(Ask({"certificate", authority})[0]);
}

void KeyRelayService::AnswerStatus(const std::vector<std::string>& flags,
                                   const std::optional<std::string>& tokenSN) {
  std::string list;
  for (const std::string& flag : flags) list += flag + ',';
  Ask({"status", tokenSN ? ToHex(*tokenSN) : "*", list});
}

void KeyRelayService::AnswerUnblock(const std::string& mode, const std::string& value, bool hold) {
  Ask({"unblock", mode, ToHex(value), hold ? "1" : "0"});
}

void KeyRelayService::Release() { Ask({"release"}); }

int KeyRelayService::Connections(const std::string& listener) {
  return std::stoi(Ask({"connections", listener})[0]);
}

std::vector<ServiceRequest> KeyRelayService::Requests() {
  const simulator::Fields answer = Ask({"requests"});
  std::vector<ServiceRequest> requests(std::stoul(answer.at(0)));
  auto field = answer.begin() + 1;
  for (ServiceRequest& request : requests) {
    const auto end = field + 1 + std::stoul(*field);
    for (std::string* member : {&request.listener, &request.method, &request.target,
                                &request.operation, &request.xmlNamespace, &request.body}) {
      *member = Unhex(*++field);
    }
    while (++field != end) {
      std::string name = Unhex(*field);
      request.fields.emplace_back(std::move(name), Unhex(*++field));
    }
  }
  return requests;
}

std::vector<ServiceRequest> KeyRelayService::Calls(std::string_view operation) {
  std::vector<ServiceRequest> calls = Requests();
  std::erase_if(calls, [&](const ServiceRequest& call) { return call.operation != operation; });
  return calls;
}

std::vector<ServiceRequest> KeyRelayService::AwaitCalls(std::string_view operation, size_t count,
                                                        std::chrono::milliseconds deadline) {
  std::vector<ServiceRequest> calls;
  std::ignore = WaitUntil([&] { return (calls = Calls(operation)).size() >= count; }, deadline);
  return calls;
}

}  // namespace zorv::test
