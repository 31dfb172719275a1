#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/secure_memory.h"

class KeyRelayWebserviceProxy;

namespace zorv::regdesk {

// What the service wants done with a token.
struct TokenStatus {
  TokenStatus& operator|=(const TokenStatus& other);

  bool IsUnBlock = false, IsBlock = false;
  bool IsCSR = false, IsMenuLink = false, isInformation = false, IsPushNotice = false;
};

// The token-management service, at the product key's endpoint and through its proxy. An object
// serves one exchange on one thread; each call makes a connection of its own.
class CKeyRelayClient {
 public:
  // A failure of the SOAP engine is kEngineError plus the engine's code.
  using Result = uint32_t;
  static constexpr Result kOk = 0;
  static constexpr Result kEngineError = 0xF0000000;
  static constexpr Result kEmptyAnswer = 0xF0000001;
  static constexpr Result kNotSetUp = 0xB0000001;

  CKeyRelayClient();
  ~CKeyRelayClient();

  // Builds the CA file if an https endpoint needs one and this run has none yet.
  static void EnsureCaFile();

  // Every call gives kNotSetUp until this has succeeded, which it cannot without an endpoint.
  [[nodiscard]] Result PrepareTls();

  [[nodiscard]] Result GetStatus(const std::string& tokenSN, ByteView certificate,
                                 TokenStatus& status);
  [[nodiscard]] Result SetStatus(const std::string& tokenSN, bool unblocked, bool blocked);
  [[nodiscard]] Result GetUnblockCode(const std::string& tokenSN, const std::string& rand,
                                      std::string& code);

 private:
  void ReadProxySettings();
  bool UsesTls() const;
  void BuildCaFile();

  template <typename Request, typename Response>
  Result Call(int (KeyRelayWebserviceProxy::*operation)(const char*, const char*, Request*,
                                                        Response*),
              Request& request, Response& response);

  // The engine keeps pointers into these texts.
  std::string m_endpoint, m_caFilePath, m_proxyHost, m_proxyUser;
  SecureString m_proxyPassword;
  std::unique_ptr<KeyRelayWebserviceProxy> m_proxy;
  bool m_ready = false;
};

}  // namespace zorv::regdesk
