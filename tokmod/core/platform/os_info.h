#pragma once

#include "base/win32.h"

namespace zorv::tokmod {

enum class OsVersion {
  kUnknown,
  kWin32s,
  kNt4,
  kWin95,
  kWin95Osr2,
  kWin98,
  kWin98Se,
  kWinMe,
  kWin2000,
  kWinXp,
  kServer2003,
  kVista,
  kWin7,
  kWin8,
  kWin81OrLater,
};

// The operating system as it presents itself to the host process.
class OsInfo {
 public:
  static const OsInfo& Get();
  static OsVersion Classify(const OSVERSIONINFOW& info);

  OsVersion Version() const { return version_; }
  bool Is64Bit() const { return is64Bit_; }
  bool IsWin9x() const { return version_ >= OsVersion::kWin95 && version_ <= OsVersion::kWinMe; }
  bool IsWin8() const { return version_ == OsVersion::kWin8; }
  bool IsVistaOrLater() const { return version_ >= OsVersion::kVista; }
  bool IsLaterThanWin7() const { return version_ > OsVersion::kWin7; }
  bool IsWin7OrEarlier() const { return !IsLaterThanWin7(); }

 private:
  OsInfo();

  OsVersion version_ = OsVersion::kUnknown;
  bool is64Bit_ = false;
};

}  // namespace zorv::tokmod
