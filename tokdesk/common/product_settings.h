#pragma once

#include "base/registry_key.h"

// The machine-wide registry key that the installer writes and both programs read.
namespace zorv::desk {

inline constexpr wchar_t kProductKeyPath[] = L"SOFTWARE\\ZORV-CA\\ZORV-CA Kel Token Manager";

RegistryKey OpenProductKey(REGSAM access = KEY_QUERY_VALUE);

// Empty when the key or the value is missing or the value is no text.
std::wstring ReadProductText(const wchar_t* name);

// The token manager's idle period in milliseconds: `AutoLogout` seconds, or `defaultSeconds` when
// that is missing, zero or no number. At most the longest period that a timer takes.
UINT GetAutoLogoutMs(DWORD defaultSeconds);

// How many days ahead a certificate counts as expiring; 0 turns the reminder off.
DWORD GetCertReminderDays();

}  // namespace zorv::desk
