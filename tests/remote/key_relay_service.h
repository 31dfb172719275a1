#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "simulator/winscard/connection.h"

// The stand-in token-management service of tests/remote/key_relay_service.py, which runs beside
// the installation. Every call throws when the service refuses it.
namespace zorv::test {

// One HTTP request that reached a listener of the service or its proxy.
struct ServiceRequest {
  std::string listener, method, target;
  std::string operation, xmlNamespace;  // of a SOAP request
  std::string body;
  // The request element's members in the order of the wire, "(nil)" for a nil one. The service
  // adds what it read from an unblock challenge as "rand.serial" and "rand.digits", or the reason
  // it refused one as "rand.error". A proxy request has "authorized".
  std::vector<std::pair<std::string, std::string>> fields;

  // Nothing when the member is absent.
  std::optional<std::string> Field(std::string_view name) const;
};

class KeyRelayService {
 public:
  // Listeners, each on a port of its own:
  //   "http"        the service in clear text, and the issuer certificates that the others name;
  //   "trusted"     https with a certificate for localhost from an issuer under "root";
  //   "wrong-host"  the same issuer, but a certificate for another host name;
  //   "foreign"     a certificate for localhost from an issuer under "foreign-root";
  //   "appended"    signed by "foreign-root", whose certificate it serves behind the genuine
  //                 issuer's in the issuer file;
  //   "planted"     signed by "foreign-root", with an issuer file that cannot be downloaded;
  //   "proxy"       an HTTP proxy for user "ann" with the password "secret".
  // Each https listener sends its own certificate alone, so that its issuer must be fetched. The
  // service shares the unblock key of the settings.
  KeyRelayService();

  // The service's endpoint at that listener, by the host name that its certificate names.
  std::wstring Endpoint(const std::string& listener);
  uint16_t Port(const std::string& listener);

  // "root" or "foreign-root", as PEM text.
  std::string CertificatePem(const std::string& authority);

  // getStatusMethod answers with these flags ("IsBlock", "IsUnBlock", ...) set, for one token
  // serial number or, without one, for every token that has no flags of its own. None at first.
  void AnswerStatus(const std::vector<std::string>& flags,
                    const std::optional<std::string>& tokenSN = {});

  // How getUnblockCodeMethod answers a well-made challenge: "pin" gives the code for `value` as the
  // SO PIN, "raw" gives `value` itself, "none" an answer without a code, "fault" a SOAP fault. A
  // challenge that is not well made gets a fault. With `hold` the answer waits for Release.
  void AnswerUnblock(const std::string& mode, const std::string& value = {}, bool hold = false);
  void Release();

  // How many connections a listener has accepted, TLS handshakes refused by the client included.
  int Connections(const std::string& listener);

  std::vector<ServiceRequest> Requests();
  // The SOAP requests of one operation, at any listener.
  std::vector<ServiceRequest> Calls(std::string_view operation);
  // Waits until there are that many, and returns them; fewer after the deadline.
  std::vector<ServiceRequest> AwaitCalls(std::string_view operation, size_t count,
                                         std::chrono::milliseconds deadline = kServiceDeadline);

  static constexpr std::chrono::seconds kServiceDeadline{60};

 private:
  simulator::Fields Ask(simulator::Fields request);

  simulator::Connection connection_;
};

}  // namespace zorv::test
