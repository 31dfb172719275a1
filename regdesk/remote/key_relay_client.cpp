#include "regdesk/remote/key_relay_client.h"

#include "base/text.h"
#include "regdesk/remote/ca_file.h"
#include "regdesk/remote/certificate_fields.h"
#include "tokdesk/common/product_settings.h"
#include "tokdesk/common/proxy_settings.h"
#include "tokdesk/common/shell.h"

#include <soapKeyRelayWebserviceProxy.h>

namespace zorv::regdesk {
namespace {

constexpr int kConnectSeconds = 5, kTransferSeconds = 45;
constexpr size_t kMaxEndpointSize = 1023;

std::string ReadEndpoint() {
  const std::wstring url = desk::ReadProductText(L"WSURL");
  const std::string endpoint = WideToUtf8(url);
  return desk::IsWebUrl(url) && endpoint.size() <= kMaxEndpointSize ? endpoint : std::string();
}

uint16_t ReadSslFlags() {
  return LOWORD(desk::OpenProductKey()
                    .ReadDword(L"SSLAuthenticate")
                    .value_or(SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION));
}

bool ChecksServer(uint16_t flags) {
  return flags & (SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION | SOAP_SSL_REQUIRE_CLIENT_AUTHENTICATION);
}

// Neither OpenSSL's configuration file nor its default CA paths may widen whom we trust: both can
// be changed by anyone who sets the process's environment.
int SetTlsContext(soap& engine, uint16_t flags, const char* caFile) {
  static const bool initialised =
      OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1 && (soap_ssl_init(), true);
  if (!initialised) return SOAP_SSL_ERROR;
  return soap_ssl_client_context(&engine, flags | SOAP_SSL_NO_DEFAULT_CA_PATH, nullptr, nullptr,
                                 caFile, nullptr, nullptr);
}

// The engine takes each byte for a Latin-1 character, so UTF-8 is encoded a second time. The
// service expects that.
char* Member(soap& engine, const std::optional<std::string>& text) {
  return text ? soap_strdup(&engine, text->c_str()) : nullptr;
}

}  // namespace

TokenStatus& TokenStatus::operator|=(const TokenStatus& other) {
  using S = TokenStatus;
  for (auto flag : {&S::IsUnBlock, &S::IsBlock, &S::IsCSR, &S::IsMenuLink, &S::isInformation,
                    &S::IsPushNotice}) {
    this->*flag |= other.*flag;
  }
  return *this;
}

CKeyRelayClient::CKeyRelayClient()
    : m_endpoint(ReadEndpoint()), m_proxy(std::make_unique<KeyRelayWebserviceProxy>()) {
  m_proxy->connect_timeout = kConnectSeconds;
  m_proxy->send_timeout = m_proxy->recv_timeout = kTransferSeconds;
  ReadProxySettings();
}

CKeyRelayClient::~CKeyRelayClient() { m_proxy->destroy(); }

void CKeyRelayClient::ReadProxySettings() {
  const std::optional<desk::ProxySettings> proxy = desk::ReadProxySettings();
  if (!proxy || proxy->passwordDamaged) return;
  m_proxyHost = WideToUtf8(proxy->address);
  m_proxyUser = WideToUtf8(proxy->user);
  m_proxyPassword = WideToNarrow<SecureString>(proxy->password, CP_UTF8);
  m_proxy->proxy_host = m_proxyHost.c_str();
  m_proxy->proxy_userid = m_proxyUser.c_str();
  m_proxy->proxy_passwd = m_proxyPassword.c_str();
  if (proxy->port != 0) m_proxy->proxy_port = proxy->port;
}

bool CKeyRelayClient::UsesTls() const { return desk::IsHttpsUrl(Utf8ToWide(m_endpoint)); }

void CKeyRelayClient::EnsureCaFile() {
  // A client of its own, so that the one which makes calls never has an unchecked TLS context.
  if (!CaFile::Instance().IsBuilt()) CKeyRelayClient().BuildCaFile();
}

// Connects only to see the server's certificate, and sends no request.
void CKeyRelayClient::BuildCaFile() {
  soap& engine = *m_proxy;
  if (!UsesTls() || SetTlsContext(engine, SOAP_SSL_NO_AUTHENTICATION, nullptr) != SOAP_OK) return;
  soap_set_endpoint(&engine, m_endpoint.c_str());
  engine.socket = engine.fopen(&engine, m_endpoint.c_str(), engine.host, engine.port);
  const bool connected = soap_valid_socket(engine.socket) && engine.ssl;
  const UniqueX509 certificate(connected ? SSL_get1_peer_certificate(engine.ssl) : nullptr);
  m_proxy->soap_force_close_socket();
  if (certificate) CaFile::Instance().Build(*certificate.Get());
}

CKeyRelayClient::Result CKeyRelayClient::PrepareTls() {
  if (m_endpoint.empty()) return kNotSetUp;
  if (UsesTls()) {
    const uint16_t flags = ReadSslFlags();
    if (ChecksServer(flags)) {
      EnsureCaFile();
      if (!CaFile::Instance().IsBuilt()) return kNotSetUp;
      m_caFilePath = CaFile::Instance().Path();
    }
    const int error =
        SetTlsContext(*m_proxy, flags, ChecksServer(flags) ? m_caFilePath.c_str() : nullptr);
    if (error != SOAP_OK) return kEngineError + error;
  }
  m_ready = true;
  return kOk;
}

template <typename Request, typename Response>
CKeyRelayClient::Result CKeyRelayClient::Call(
    int (KeyRelayWebserviceProxy::*operation)(const char*, const char*, Request*, Response*),
    Request& request, Response& response) {
  if (!m_ready) return kNotSetUp;
  const int error = (*m_proxy.*operation)(m_endpoint.c_str(), nullptr, &request, &response);
  return error == SOAP_OK ? kOk : kEngineError + error;
}

CKeyRelayClient::Result CKeyRelayClient::GetStatus(const std::string& tokenSN, ByteView certificate,
                                                   TokenStatus& status) {
  using enum CertificateField;
  const auto field = [&](CertificateField which) {
    return Member(*m_proxy, GetCertificateField(certificate, which));
  };
  Validity validity = GetCertificateValidity(certificate);
  ns1__getStatusMethod request;
  request.tokenSN = Member(*m_proxy, tokenSN);
  request.MST = field(kTaxCode);
  request.certSNB = field(kSerialNumber);
  request.subjectName = field(kCommonName);
  request.dateValid = &validity.notBefore;
  request.dateExpire = &validity.notAfter;
  request.nameCN = field(kIssuerName);
  request.CMND = field(kIdentityNumber);
  request.location = field(kLocality);
  request.state = field(kState);

  ns1__getStatusMethodResponse response;
  if (const Result error = Call(&KeyRelayWebserviceProxy::getStatusMethod, request, response)) {
    return error;
  }
  const ns1__status* answer = response.return_;
  if (!answer) return kEmptyAnswer;
  status = {answer->IsUnBlock,  answer->IsBlock,       answer->IsCSR,
            answer->IsMenuLink, answer->isInformation, answer->IsPushNotice};
  return kOk;
}

CKeyRelayClient::Result CKeyRelayClient::SetStatus(const std::string& tokenSN, bool unblocked,
                                                   bool blocked) {
  constexpr int kDone = 0, kNotDone = -1;
  ns1__setStatusMethod request;
  request.tokenSN = Member(*m_proxy, tokenSN);
  request.IsUnBlock = unblocked ? kDone : kNotDone;
  request.IsBlock = blocked ? kDone : kNotDone;
  request.IsCSR = request.IsInitialize = request.IsChangeSOPIN = request.IsEnroll = kNotDone;
  ns1__setStatusMethodResponse response;
  return Call(&KeyRelayWebserviceProxy::setStatusMethod, request, response);
}

CKeyRelayClient::Result CKeyRelayClient::GetUnblockCode(const std::string& tokenSN,
                                                        const std::string& rand,
                                                        std::string& code) {
  ns1__getUnblockCodeMethod request;
  request.tokenSN = Member(*m_proxy, tokenSN);
  request.rand = Member(*m_proxy, rand);
  ns1__getUnblockCodeMethodResponse response;
  if (const Result error =
          Call(&KeyRelayWebserviceProxy::getUnblockCodeMethod, request, response)) {
    return error;
  }
  if (!response.return_) return kEmptyAnswer;
  code = response.return_;
  return kOk;
}

}  // namespace zorv::regdesk
