#pragma once

#include <string>

#include "base/win32.h"
#include "tokdesk/checks/check_results.h"

namespace zorv::tokdesk {

// The checks of the installation and of the current token, and the two fixes that live here:
// starting the tray program and starting the updater. Each check finds the current token itself,
// shows nothing and never fails as a whole: whatever it cannot read is a flag. User-interface
// thread only; the token checks and the version download may take seconds.
class CMiddlewareChecker {
 public:
  virtual ~CMiddlewareChecker() = default;

  // The product key's values, the installed files and the library in the system folder.
  // `missingFiles` receives the full path of each missing file, each followed by a comma.
  CheckFlags CheckIntegrity(std::wstring& missingFiles) const;
  // The tray program, the PIN state of the current token and the CryptoAPI provider's entry.
  CheckFlags CheckPkcs11AndCsp() const;
  // The validity of the current token's certificates.
  CheckFlags CheckCertificates() const;
  // The completeness of the current token's key containers, as CSlotToken::CheckContainers
  // reports it; CHK_TOKEN_ERROR when the token cannot be listed.
  CheckFlags CheckTokenState() const;
  // Compares the installed version with the published one, which it downloads. `published` is 0
  // until the published file has been read.
  CheckFlags CheckVersion(uint32_t& published) const;

  // Starts the updater that the program carries, or tells the user why it did not.
  void RunUpdater() const;
  // 0 once the tray program runs, else CHK_START_FAILED.
  CheckFlags StartRegdesk() const;

  // The install folder from the product key; empty when it cannot be read.
  static std::wstring GetInstallPath();
  // The first running process of that executable name, whatever its letter case; 0 for none.
  static DWORD FindProcess(std::wstring_view executable);
};

}  // namespace zorv::tokdesk
