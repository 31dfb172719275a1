#include "base/text.h"
#include "tokdesk/checks/middleware_checker.h"
#include "tokdesk/checks/version_number.h"
#include "tokdesk/common/http_downloader.h"
#include "tokdesk/common/product_settings.h"

namespace zorv::tokdesk {

// The file is read from memory: nothing of it is left in the temporary folder, whatever it holds.
CheckFlags CMiddlewareChecker::CheckVersion(uint32_t& published) const {
  published = 0;
  try {
    const std::wstring link = desk::ReadProductText(L"versionFileLink");
    if (link.empty()) return CHK_VERSION_FAILED;
    const std::optional<Bytes> file = desk::CHttpDownloader().Fetch(link);
    const std::optional<uint32_t> latest = file ? ParseVersionFile(AsText(*file)) : std::nullopt;
    if (!latest) return CHK_VERSION_FAILED;
    published = *latest;
    const std::optional<uint32_t> installed =
        ParseInstalledVersion(desk::ReadProductText(L"Version"));
    if (!installed) return CHK_VERSION_FAILED;
    return *installed >= published ? 0 : CHK_UPDATE_AVAILABLE;
  } catch (...) {
    return CHK_VERSION_EXCEPTION;
  }
}

}  // namespace zorv::tokdesk
