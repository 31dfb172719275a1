#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"
#include "tokdesk/common/proxy_settings.h"

namespace zorv::desk {

// HTTP and HTTPS GET through the product's proxy, or else the system's. The server's certificate
// is checked as Windows checks it, and a redirect never leads from https to http.
class CHttpDownloader {
 public:
  CHttpDownloader() : m_proxy(ReadProxySettings()) {}

  // The whole body of an answer with status 200 and a Content-Length of 1 to kMaxFileSize.
  std::optional<Bytes> Fetch(const std::wstring& url) const;

  // Fetches into a file. A failure leaves no partial file.
  [[nodiscard]] bool Download(const std::wstring& url, const std::wstring& path) const;

 private:
  std::optional<ProxySettings> m_proxy;
};

}  // namespace zorv::desk
