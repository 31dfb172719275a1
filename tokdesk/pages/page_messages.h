#pragma once

#include "base/win32.h"

// The private messages of the token manager's windows, and the pages that they name.
namespace zorv::tokdesk {

inline constexpr UINT WM_INIT_TOKEN_MANAGER = 6685;
inline constexpr UINT WM_SHOW_TOKEN_NAME = 6690;  // wParam: 0, or WM_REFRESH_TOKEN_LIST
inline constexpr UINT WM_REFRESH_CERT_LIST = 6726;
inline constexpr UINT WM_REFRESH_TOKEN_LIST = 6727;
inline constexpr UINT WM_SET_HEALTH_LEVEL = 6728;   // wParam: the indicator's picture
inline constexpr UINT WM_RESET_AUTO_LOGOUT = 6730;  // wParam: the default idle seconds
inline constexpr UINT WM_PAGE_POSTINIT = 6732;
inline constexpr UINT WM_ABOUT_POSTINIT = 6733;
inline constexpr UINT WM_TOKEN_INSERTED = 9752;  // wParam: the slot
inline constexpr UINT WM_SHOW_PAGE = 9813;       // wParam: the page; lParam: its parameter
inline constexpr UINT WM_TOKEN_REMOVED = 9940;   // wParam: the slot
inline constexpr UINT WM_SHOW_SUBPAGE = 12304;   // wParam: the sub-page; lParam: its parameter

// Pages, as WM_SHOW_PAGE and WM_SHOW_SUBPAGE ask for them.
inline constexpr int PAGE_HOME = 148;
inline constexpr int PAGE_CERTIFICATE_BUTTON = 149;
inline constexpr int PAGE_TOOLS = 150;
inline constexpr int PAGE_CONFIGURATION = 151;
inline constexpr int PAGE_MANAGE_TOKEN = 158;
inline constexpr int SUBPAGE_TOKEN_NAME = 159;
inline constexpr int PAGE_CHANGE_PIN = 160;  // Also the sub-page.
inline constexpr int PAGE_CERTIFICATES = 162;
inline constexpr int PAGE_CERT_LIST = 166;  // Also the sub-page.
inline constexpr int PAGE_LOGIN = 173;
// The Login page's follow-up that leads on to the certificate list.
inline constexpr int FOLLOW_UP_CERTIFICATES = 4097;

inline constexpr WPARAM kDefaultIdleSeconds = 600;

// Null while the main window does not exist.
HWND MainWindow();
void PostToMainWindow(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Restarts the idle period after which a logged-in token is logged out.
inline void ReportActivity() { PostToMainWindow(WM_RESET_AUTO_LOGOUT, kDefaultIdleSeconds); }

}  // namespace zorv::tokdesk
