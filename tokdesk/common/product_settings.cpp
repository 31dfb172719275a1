#include "tokdesk/common/product_settings.h"

namespace zorv::desk {
namespace {

constexpr DWORD kDefaultReminderDays = 30;

}  // namespace

RegistryKey OpenProductKey(REGSAM access) {
  return RegistryKey::Open(HKEY_LOCAL_MACHINE, kProductKeyPath, access | KEY_WOW64_32KEY);
}

std::wstring ReadProductText(const wchar_t* name) {
  return OpenProductKey().ReadText(name).value_or(L"");
}

DWORD GetCertReminderDays() {
  return OpenProductKey().ReadDword(L"CertReminder").value_or(kDefaultReminderDays);
}

}  // namespace zorv::desk
