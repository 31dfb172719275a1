#include "tokdesk/common/http_downloader.h"

#include "base/unique_resource.h"
#include "tokdesk/common/files.h"

#include <wininet.h>

namespace zorv::desk {
namespace {

using UniqueInternet = UniqueResource<HINTERNET, InternetCloseHandle>;

constexpr DWORD kTimeoutMs = 10000;
constexpr int kMaxRedirects = 5;
constexpr wchar_t kAgent[] = L"ZORV-CA Kel Token Manager";
constexpr std::wstring_view kHeader = L"Content-Type: application/x-www-form-urlencoded";
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_AUTO_REDIRECT |
                                INTERNET_FLAG_NO_UI;

struct Address {
  bool secure;
  std::wstring host;
  INTERNET_PORT port;
  std::wstring object;
};

std::optional<Address> SplitUrl(const std::wstring& url) {
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = 1;  // The path then includes the query.
  if (!InternetCrackUrlW(url.c_str(), 0, 0, &parts) || parts.dwHostNameLength == 0) {
    return std::nullopt;
  }
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (!secure && parts.nScheme != INTERNET_SCHEME_HTTP) return std::nullopt;
  const wchar_t* object = parts.dwUrlPathLength > 0 ? parts.lpszUrlPath : L"/";
  return Address{secure, {parts.lpszHostName, parts.dwHostNameLength}, parts.nPort, object};
}

UniqueInternet OpenSession(const std::optional<ProxySettings>& proxy) {
  const std::wstring name = proxy ? proxy->address + L":" + std::to_wstring(proxy->port) : L"";
  UniqueInternet session(
      InternetOpenW(kAgent, proxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_PRECONFIG,
                    proxy ? name.c_str() : nullptr, nullptr, 0));
  if (!session) return session;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
    DWORD timeout = kTimeoutMs;
    InternetSetOptionW(session.Get(), option, &timeout, sizeof timeout);
  }
  return session;
}

// One GET, sent on construction.
class Request {
 public:
  Request(HINTERNET session, const Address& address, const std::optional<ProxySettings>& proxy)
      : connection_(InternetConnectW(session, address.host.c_str(), address.port, nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0)),
        request_(HttpOpenRequestW(connection_.Get(), L"GET", address.object.c_str(), nullptr,
                                  nullptr, nullptr,
                                  kRequestFlags | (address.secure ? INTERNET_FLAG_SECURE : 0), 0)) {
    if (!request_) return;
    if (proxy && !proxy->user.empty()) {
      SetText(INTERNET_OPTION_PROXY_USERNAME, proxy->user);
      SetText(INTERNET_OPTION_PROXY_PASSWORD, proxy->password);
    }
    if (HttpSendRequestW(request_.Get(), kHeader.data(), kHeader.size(), nullptr, 0)) {
      status_ = Number(HTTP_QUERY_STATUS_CODE);
    }
  }

  std::optional<std::wstring> RedirectTarget(const std::wstring& url) const {
    if (status_ / 100 != 3) return std::nullopt;
    wchar_t location[INTERNET_MAX_URL_LENGTH], target[INTERNET_MAX_URL_LENGTH];
    DWORD size = sizeof location, length = std::size(target);
    if (!HttpQueryInfoW(request_.Get(), HTTP_QUERY_LOCATION, location, &size, nullptr) ||
        !InternetCombineUrlW(url.c_str(), location, target, &length, ICU_NO_ENCODE)) {
      return std::nullopt;
    }
    return target;
  }

  std::optional<Bytes> Body() const {
    const DWORD length = status_ == HTTP_STATUS_OK ? Number(HTTP_QUERY_CONTENT_LENGTH) : 0;
    if (length == 0 || length > kMaxFileSize) return std::nullopt;
    Bytes body(length);
    for (DWORD have = 0, read = 0; have < length; have += read) {
      if (!InternetReadFile(request_.Get(), &body[have], length - have, &read) || read == 0) {
        return std::nullopt;
      }
    }
    return body;
  }

 private:
  void SetText(DWORD option, std::wstring_view terminated) const {
    InternetSetOptionW(request_.Get(), option, const_cast<wchar_t*>(terminated.data()),
                       terminated.size());
  }

  // 0 when missing.
  DWORD Number(DWORD header) const {
    DWORD number = 0, size = sizeof number;
    return HttpQueryInfoW(request_.Get(), header | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr)
               ? number
               : 0;
  }

  UniqueInternet connection_;
  UniqueInternet request_;
  DWORD status_ = 0;
};

}  // namespace

std::optional<Bytes> CHttpDownloader::Fetch(const std::wstring& url) const {
  const UniqueInternet session = OpenSession(m_proxy);
  std::wstring current = url;
  bool wasSecure = false;
  for (int redirects = 0; session && redirects <= kMaxRedirects; ++redirects) {
    const std::optional<Address> address = SplitUrl(current);
    if (!address || (wasSecure && !address->secure)) break;
    wasSecure = address->secure;
    const Request request(session.Get(), *address, m_proxy);
    const std::optional<std::wstring> target = request.RedirectTarget(current);
    if (!target) return request.Body();
    current = *target;
  }
  return std::nullopt;
}

bool CHttpDownloader::Download(const std::wstring& url, const std::wstring& path) const {
  const std::optional<Bytes> body = Fetch(url);
  return body && WriteWholeFile(path, *body) == WriteResult::kWritten;
}

}  // namespace zorv::desk
