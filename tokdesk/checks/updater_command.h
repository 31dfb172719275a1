#pragma once

#include <optional>
#include <string>

namespace zorv::tokdesk {

// The uninstaller's registration, which the updater is told about.
inline constexpr wchar_t kUninstallId[] = L"QK5-4FE7-A218-48BDAE051E2B_ZORV_KEL_CA";

struct UpdaterArguments {
  std::wstring updateLink;  // Where the updater downloads from; see IsWebUrl.
  // The middleware's uninstall command, if it is registered.
  std::optional<std::wstring> uninstallCommand;
  std::wstring installPath;
};

// The updater's switches, in the order it expects them, each followed by one blank.
std::wstring UpdaterCommandLine(const UpdaterArguments& arguments);

// The registered uninstall command with the install folder it is to work on; nothing when the
// middleware has no uninstall entry.
std::optional<std::wstring> GetUninstallCommand(const std::wstring& installPath);

}  // namespace zorv::tokdesk
