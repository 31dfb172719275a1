#include "tokdesk/checks/updater_command.h"

#include "base/registry_key.h"
#include "tokdesk/common/product_settings.h"

namespace zorv::tokdesk {

std::wstring UpdaterCommandLine(const UpdaterArguments& arguments) {
  const std::wstring uninstall =
      arguments.uninstallCommand.value_or(L"\"" + arguments.installPath + L"\\uninst.exe\"");
  // Only -R and -V are parted from their values by a blank; the others run straight on.
  return std::wstring(L"-R \"HKEY_LOCAL_MACHINE\\") + desk::kProductKeyPath + L"\" " +
         L"-V 10000000 " + L"-D" + arguments.updateLink + L" " + L"-U" + uninstall + L" " + L"-E" +
         kUninstallId + L" " + L"-Lzorv-ca_kel_updater_1033.lng ";
}

std::optional<std::wstring> GetUninstallCommand(const std::wstring& installPath) {
  const RegistryKey key = RegistryKey::Open(
      HKEY_LOCAL_MACHINE,
      std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kUninstallId,
      KEY_QUERY_VALUE | KEY_WOW64_32KEY);
  const std::optional<std::wstring> command = key.ReadText(L"UninstallString");
  if (!command) return std::nullopt;
  return *command + L" _?=" + installPath;
}

}  // namespace zorv::tokdesk
