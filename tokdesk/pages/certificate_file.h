#pragma once

#include <string>

#include "base/win32.h"

namespace zorv::tokdesk {

// A name for a file that a certificate's subject suggests: no folder, drive, device or wildcard
// can come of it, and it is never empty.
std::wstring SafeFileName(std::wstring_view subject);

// What a save dialog offers: the filter, pairs of zero-terminated texts, and the extension that a
// name without one gets.
struct FileKind {
  std::wstring_view filter;
  const wchar_t* extension;
};
extern const FileKind kCertificateFile;

// Asks where to save a file, starting from `suggestion`; empty when the user cancels.
std::wstring AskSavePath(HWND owner, const std::wstring& suggestion,
                         const FileKind& kind = kCertificateFile);

}  // namespace zorv::tokdesk
