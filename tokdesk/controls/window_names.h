#pragma once

namespace zorv::tokdesk {

// The main window's class, which is also the name of the single-instance mutex.
inline constexpr wchar_t kMainWindowClass[] = L"ZORV_TOKENMANAGER_1@98100a";
// Never visible: it serves to find the progress window.
inline constexpr wchar_t kProgressTitle[] = L"ZORV_PROGRESS_TOKENMANAGER_1@98100a";

}  // namespace zorv::tokdesk
