/*
 * Runs the downloader against small HTTP servers inside the test and checks which answers become a
 * file. The fixture's Download gives the content or nothing, and on each failure also checks that
 * no file is left. Proxy settings reach the downloader through the registry, as they do in the
 * program, while the servers record the requests that arrive, which shows how far a refused
 * connection got.
 */
#include "tokdesk/common/http_downloader.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "base/win32_handles.h"
#include "tests/support/environment.h"
#include "tests/support/http_server.h"
#include "tokdesk/common/files.h"
#include "tokdesk/common/product_settings.h"

#include <openssl/ssl.h>

namespace zorv::desk {
namespace {

using test::HttpAnswer;
using test::HttpRequest;
using test::HttpServer;
using test::SelfSignedLocalhost;
using test::UniqueTls;

// Adds the server's certificate to the machine's root store, which makes a self-signed one count
// as trusted.
void Trust(const UniqueTls& tls) {
  X509* certificate = SSL_CTX_get0_certificate(tls.Get());
  Bytes der(i2d_X509(certificate, nullptr));
  uint8_t* end = der.data();
  // The first call only gives the length. This one writes and moves the pointer it is given, so it
  // works on a copy and leaves the buffer's start alone.
  i2d_X509(certificate, &end);
  const HCERTSTORE root =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  EXPECT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), der.size(),
                                               CERT_STORE_ADD_ALWAYS, nullptr));
  CertCloseStore(root, 0);
}

std::string Redirect(const std::wstring& to) {
  return HttpAnswer(302, "", "Location: " + WideToUtf8(to) + "\r\n");
}

class HttpDownloaderTest : public testing::Test {
 protected:
  // Tests after this one must reach their servers directly. It runs after every test, also those
  // that never set the address, so deleting an absent value has to succeed.
  ~HttpDownloaderTest() override { EXPECT_TRUE(key_.DeleteValue(L"ProxyAddr")); }

  // The file's content; nothing when the download fails, which must leave no file.
  std::optional<std::string> Download(const std::wstring& url) {
    const std::wstring path = TemporaryFolder() + L"download";
    // A file left from an earlier download would make the check for a leftover file fail.
    DeleteFileW(path.c_str());
    if (CHttpDownloader().Download(url, path))
      return std::string(AsText(test::ReadWholeFile(path)));
    EXPECT_FALSE(FileExists(path));
    return std::nullopt;
  }

  const RegistryKey key_ = OpenProductKey(KEY_SET_VALUE);
};

TEST_F(HttpDownloaderTest, OnlyAWholeAnswerMakesAFile) {
  const std::string large(100'000, 'x');
  // Each bad answer fails in its own way: /cut promises 100 bytes and sends 9, /unsized gives no
  // length, so a broken connection would look like the end, /nowhere redirects without a target,
  // and /huge is one byte over the limit.
  const std::map<std::string, std::string> answers = {
      {"/file?v=1", HttpAnswer(200, large)},
      {"/moved", Redirect(L"/file?v=1")},
      {"/loop", Redirect(L"/loop")},
      {"/missing", HttpAnswer(404, "not here")},
      {"/nowhere", HttpAnswer(301, "moved")},
      {"/empty", HttpAnswer(200, "")},
      {"/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"},
      {"/unsized", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody"},
      {"/huge", HttpAnswer(200, std::string(kMaxFileSize + 1, 'x'))}};
  const HttpServer server([&](const HttpRequest& request) { return answers.at(request.target); });

  EXPECT_EQ(Download(server.Url(L"/file?v=1")), large);
  EXPECT_EQ(Download(server.Url(L"/moved")), large);
  for (auto path :
       {L"/loop", L"/missing", L"/nowhere", L"/empty", L"/cut", L"/unsized", L"/huge"}) {
    EXPECT_FALSE(Download(server.Url(path))) << path;
  }
  EXPECT_FALSE(Download(L"file:///C:/windows/win.ini"));
  // The address is one that has just worked, so the failure comes from the folder that does not
  // exist.
  EXPECT_FALSE(CHttpDownloader().Download(server.Url(L"/moved"), L"C:\\no folder\\file"));
}

TEST_F(HttpDownloaderTest, GoesThroughAProxyThatAsksForAPassword) {
  // The answer repeats the requested target, so the test can see that the proxy was given the full
  // address.
  const HttpServer proxy([](HttpRequest request) {
    return request.headers["proxy-authorization"] == "Basic YW5uOnNlY3JldA=="  // ann:secret
               ? HttpAnswer(200, request.target)
               : HttpAnswer(407, "", "Proxy-Authenticate: Basic realm=\"office\"\r\n");
  });
  ASSERT_TRUE(key_.WriteText(L"ProxyAddr", L"127.0.0.1"));
  EXPECT_FALSE(ReadProxySettings()) << "an address without a port is no proxy";
  // The stored number is wider than a port and only its low 16 bits count: port 8080 would be
  // stored as 73616 and must still be used as 8080.
  ASSERT_TRUE(key_.WriteDword(L"ProxyPort", 0x10000 + proxy.Port()));
  ASSERT_TRUE(key_.WriteText(L"ProxyUserName", L"ann"));

  ASSERT_TRUE(key_.WriteText(L"ProxyPW", EncodeProxyPassword(L"secret")));
  // The host need not exist, as the proxy answers in its place.
  EXPECT_EQ(Download(L"http://ca.example:81/version"), "http://ca.example:81/version");

  // A password that cannot be decoded reads as empty and leaves the other settings in use, so the
  // proxy is still asked and refuses.
  ASSERT_TRUE(key_.WriteText(L"ProxyPW", L"not hex!"));
  EXPECT_EQ(ReadProxySettings()->password, L"");
  EXPECT_FALSE(Download(L"http://other.example/version"));
}

TEST_F(HttpDownloaderTest, HttpsNeedsATrustedServerAndNeverFallsBackToHttp) {
  const HttpServer plain([](const HttpRequest&) { return HttpAnswer(200, "plain"); });
  const auto handler = [&](const HttpRequest& request) {
    // Sends a secure request on to the plain server, a step down that the downloader must not
    // follow.
    return request.target == "/down" ? Redirect(plain.Url(L"/")) : HttpAnswer(200, "secure");
  };
  // Both certificates are made the same way; only the first is added to the root store, so trust
  // is the one difference between the two servers.
  const UniqueTls known = SelfSignedLocalhost(), unknown = SelfSignedLocalhost();
  Trust(known);
  const HttpServer trusted(handler, known.Get()), impostor(handler, unknown.Get());

  EXPECT_EQ(Download(trusted.Url(L"/")), "secure");
  EXPECT_FALSE(Download(trusted.Url(L"/down")));
  // The redirect is refused before the plain server is contacted, not after its answer.
  EXPECT_TRUE(plain.Requests().empty());
  EXPECT_FALSE(Download(impostor.Url(L"/")));
  // The connection breaks off during the handshake, so the untrusted server never sees the address
  // asked for.
  EXPECT_TRUE(impostor.Requests().empty());
}

}  // namespace
}  // namespace zorv::desk
