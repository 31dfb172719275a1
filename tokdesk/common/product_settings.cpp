#include "tokdesk/common/product_settings.h"

#include <algorithm>

namespace zorv::desk {
namespace {

constexpr DWORD kDefaultReminderDays = 30;
constexpr uint64_t kLongestTimerMs = 0x7FFFFFFF;  // What SetTimer takes.

}  // namespace

RegistryKey OpenProductKey(REGSAM access) {
  return RegistryKey::Open(HKEY_LOCAL_MACHINE, kProductKeyPath, access | KEY_WOW64_32KEY);
}

std::wstring ReadProductText(const wchar_t* name) {
  return OpenProductKey().ReadText(name).value_or(L"");
}

UINT GetAutoLogoutMs(DWORD defaultSeconds) {
  const DWORD stored = OpenProductKey().ReadDword(L"AutoLogout").value_or(0);
  const uint64_t seconds = stored != 0 ? stored : defaultSeconds;
  return static_cast<UINT>(std::min(seconds * 1000, kLongestTimerMs));
}

DWORD GetCertReminderDays() {
  return OpenProductKey().ReadDword(L"CertReminder").value_or(kDefaultReminderDays);
}

}  // namespace zorv::desk
