/*
 * Serves HTTP/1.1 on loopback, records each request and answers with whatever bytes the handler
 * returns. The constructor binds a port and starts the acceptor thread, which starts a Serve
 * thread for each connection. Reading and writing go through an OpenSSL BIO, so plain and TLS
 * connections share the same code. The recorded requests are shared by the connection threads and
 * the test, under a mutex.
 */
#include "tests/support/http_server.h"

#include <openssl/rsa.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace zorv::test {
namespace {

using UniqueBio = UniqueResource<BIO*, BIO_free_all>;

UniqueBio OpenStream(SOCKET client, SSL_CTX* tls) {
  // BIO_NOCLOSE leaves the socket to its UniqueSocket in Accept, or it would be closed twice. With
  // TLS the SSL BIO sits on top of the plain one, and BIO_free_all on the top frees both.
  BIO* plain = BIO_new_socket(client, BIO_NOCLOSE);
  return UniqueBio(tls ? BIO_push(BIO_new_ssl(tls, /*client=*/0), plain) : plain);
}

std::optional<std::string> ReadLine(BIO* stream) {
  std::string line;
  // One byte at a time, so that nothing after the line's end, such as the body, is taken from the
  // stream and lost.
  for (char c; !line.ends_with("\r\n"); line += c) {
    if (BIO_read(stream, &c, 1) != 1) return std::nullopt;
  }
  return line.substr(0, line.size() - 2);
}

std::optional<HttpRequest> ReadRequest(BIO* stream) {
  std::optional<std::string> line = ReadLine(stream);
  if (!line) return std::nullopt;
  HttpRequest request;
  std::istringstream(*line) >> request.method >> request.target;
  while ((line = ReadLine(stream)) && !line->empty()) {
    std::string name = line->substr(0, line->find(':'));
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    // Skips the colon and one blank: in "Host: a" the name has 4 characters, so the value starts
    // at 6. For "Host:" the start is held at 5, the line's end, which gives an empty value where
    // substr(6) would throw.
    request.headers[name] = line->substr(std::min(name.size() + 2, line->size()));
  }
  const auto length = request.headers.find("content-length");
  request.body.resize(length == request.headers.end() ? 0 : std::stoul(length->second));
  for (size_t have = 0, read = 0; have < request.body.size(); have += read) {
    if (!BIO_read_ex(stream, &request.body[have], request.body.size() - have, &read)) break;
  }
  return request;
}

}  // namespace

void FreeTls(SSL_CTX* tls) { SSL_CTX_free(tls); }

UniqueTls SelfSignedLocalhost() {
  // RSA, not ECDSA: Wine's certificate check refuses now and then an ECDSA signature that is sound.
  const UniqueResource<EVP_PKEY*, EVP_PKEY_free> key(EVP_RSA_gen(2048));
  const UniqueResource<X509*, X509_free> certificate(X509_new());
  // The name still belongs to the certificate, so it is not freed here. Setting it as the issuer
  // as well makes the certificate its own issuer.
  auto* name = X509_get_subject_name(certificate.Get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const uint8_t*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(certificate.Get(), name);
  // Valid from one hour ago to one hour ahead, in seconds, so a client whose clock runs a little
  // behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(certificate.Get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.Get()), 3600);
  X509_set_pubkey(certificate.Get(), key.Get());
  X509_sign(certificate.Get(), key.Get(), EVP_sha256());
  UniqueTls tls(SSL_CTX_new(TLS_server_method()));
  // The context takes its own references to the certificate and the key, so the local owners may
  // release theirs on return.
  SSL_CTX_use_certificate(tls.Get(), certificate.Get());
  SSL_CTX_use_PrivateKey(tls.Get(), key.Get());
  return tls;
}

std::string HttpAnswer(int status, std::string_view body, std::string_view headers) {
  std::ostringstream answer;
  // A 407 leaves out "Connection: close" because Serve keeps that connection for the client's next
  // attempt. Content-Length then tells the client where the body ends.
  answer << "HTTP/1.1 " << status << " Status\r\nContent-Length: " << body.size() << "\r\n"
         << (status == 407 ? "" : "Connection: close\r\n") << headers << "\r\n"
         << body;
  return answer.str();
}

HttpServer::HttpServer(Handler handler, SSL_CTX* tls) : handler_(std::move(handler)), tls_(tls) {
  WSADATA winsock;
  WSAStartup(MAKEWORD(2, 2), &winsock);
  listener_.Reset(socket(AF_INET, SOCK_STREAM, 0));
  // The port stays zero, which asks the system for a free one; getsockname then writes the chosen
  // port back into this structure.
  sockaddr_in address = {.sin_family = AF_INET};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (bind(listener_.Get(), generic, size) != 0 || listen(listener_.Get(), SOMAXCONN) != 0 ||
      getsockname(listener_.Get(), generic, &size) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  // The listener goes by value, so the thread never reads listener_, which the destructor resets
  // from another thread.
  acceptor_ = std::thread(&HttpServer::Accept, this, listener_.Get());
}

HttpServer::~HttpServer() {
  // Closing the listener makes the blocked accept fail and so ends the acceptor's loop; joining
  // first would wait forever.
  listener_.Reset();
  acceptor_.join();
}

std::wstring HttpServer::Url(std::wstring_view path) const {
  // The certificate from SelfSignedLocalhost names "localhost", so an https client must use that
  // name and not the address.
  return (tls_ ? L"https://localhost:" : L"http://127.0.0.1:") + std::to_wstring(port_) +
         std::wstring(path);
}

std::vector<HttpRequest> HttpServer::Requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void HttpServer::Accept(SOCKET listener) {
  std::vector<UniqueSocket> clients;
  std::vector<std::thread> threads;
  for (SOCKET client; (client = accept(listener, nullptr, nullptr)) != INVALID_SOCKET;) {
    clients.emplace_back(client);
    threads.emplace_back(&HttpServer::Serve, this, client);
  }
  // Ends the reads and writes that still wait, such as an answer that the client never took.
  for (const UniqueSocket& client : clients) shutdown(client.Get(), SD_BOTH);
  clients.clear();
  for (std::thread& thread : threads) thread.join();
}

void HttpServer::Serve(SOCKET client) {
  const UniqueBio stream = OpenStream(client, tls_);
  while (const std::optional<HttpRequest> request = ReadRequest(stream.Get())) {
    {
      // The lock ends before the handler runs, so a handler may call Requests() itself. Handlers
      // of different connections can run at the same time.
      const std::lock_guard lock(mutex_);
      requests_.push_back(*request);
    }
    const std::string answer = handler_(*request);
    BIO_write(stream.Get(), answer.data(), answer.size());
    if (!answer.starts_with("HTTP/1.1 407")) break;
  }
  // Tells the client that nothing more will come, since the socket itself stays open until Accept
  // ends.
  shutdown(client, SD_SEND);
}

}  // namespace zorv::test
