#include "tokmod/core/platform/os_info.h"

#include <utility>

namespace zorv::tokmod {
namespace {

OsVersion Classify9x(const OSVERSIONINFOW& info) {
  if (info.dwMajorVersion != 4) return OsVersion::kUnknown;
  const wchar_t edition = info.szCSDVersion[1];
  switch (info.dwMinorVersion) {
    case 0:
      return edition == L'B' || edition == L'C' ? OsVersion::kWin95Osr2 : OsVersion::kWin95;
    case 10:
      return edition == L'A' ? OsVersion::kWin98Se : OsVersion::kWin98;
    case 90:
      return OsVersion::kWinMe;
    default:
      return OsVersion::kUnknown;
  }
}

OsVersion ClassifyNt(const OSVERSIONINFOW& info) {
  static constexpr struct {
    std::pair<DWORD, DWORD> since;
    OsVersion version;
  } kReleases[] = {{{6, 3}, OsVersion::kWin81OrLater}, {{6, 2}, OsVersion::kWin8},
                   {{6, 1}, OsVersion::kWin7},         {{6, 0}, OsVersion::kVista},
                   {{5, 2}, OsVersion::kServer2003},   {{5, 1}, OsVersion::kWinXp},
                   {{5, 0}, OsVersion::kWin2000}};
  for (const auto& [since, version] : kReleases) {
    if (std::pair(info.dwMajorVersion, info.dwMinorVersion) >= since) return version;
  }
  return OsVersion::kNt4;
}

}  // namespace

const OsInfo& OsInfo::Get() {
  static const OsInfo instance;
  return instance;
}

OsInfo::OsInfo() {
  OSVERSIONINFOW info{sizeof info};
  if (GetVersionExW(&info)) version_ = Classify(info);
  SYSTEM_INFO system{};
  GetNativeSystemInfo(&system);
  is64Bit_ = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

OsVersion OsInfo::Classify(const OSVERSIONINFOW& info) {
  switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
      return OsVersion::kWin32s;
    case VER_PLATFORM_WIN32_WINDOWS:
      return Classify9x(info);
    case VER_PLATFORM_WIN32_NT:
      return ClassifyNt(info);
    default:
      return OsVersion::kUnknown;
  }
}

}  // namespace zorv::tokmod
