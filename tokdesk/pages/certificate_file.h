#pragma once

#include <string>

#include "base/win32.h"

namespace zorv::tokdesk {

// A name for a file that a certificate's subject suggests: no folder, drive, device or wildcard
// can come of it, and it is never empty.
std::wstring SafeFileName(std::wstring_view subject);

// Asks where to save a certificate, starting from `suggestion`; empty when the user cancels.
std::wstring AskSavePath(HWND owner, const std::wstring& suggestion);

}  // namespace zorv::tokdesk
