#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_resource.h"

struct ssl_ctx_st;

namespace zorv::test {

struct HttpRequest {
  std::string method;
  std::string target;                          // A whole URL when the client takes us for a proxy.
  std::map<std::string, std::string> headers;  // By lower-case name.
  std::string body;
};

void FreeTls(ssl_ctx_st* tls);
using UniqueTls = UniqueResource<ssl_ctx_st*, FreeTls>;

// A server's TLS set-up with a new key and a certificate for "localhost" that signs itself.
UniqueTls SelfSignedLocalhost();

// A whole answer. Each of `headers` ends with CR LF.
std::string HttpAnswer(int status, std::string_view body, std::string_view headers = {});

// A stand-in web server or proxy on a free loopback port, with a thread for each connection.
class HttpServer {
 public:
  // Gives the answer's bytes, well-formed or not. The connection ends after every answer but a
  // proxy's request for credentials.
  using Handler = std::function<std::string(const HttpRequest&)>;

  // With `tls`, which must outlive the server, it speaks https.
  explicit HttpServer(Handler handler, ssl_ctx_st* tls = nullptr);
  ~HttpServer();

  uint16_t Port() const { return port_; }
  std::wstring Url(std::wstring_view path) const;
  std::vector<HttpRequest> Requests() const;

 private:
  using UniqueSocket = UniqueResource<SOCKET, closesocket>;

  void Accept(SOCKET listener);
  void Serve(SOCKET client);

  Handler handler_;
  ssl_ctx_st* tls_;
  uint16_t port_ = 0;
  UniqueSocket listener_;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
};

}  // namespace zorv::test
