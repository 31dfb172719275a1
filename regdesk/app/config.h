#pragma once

#include <string>

namespace zorv::regdesk {

// The tray program's own switches, from the enciphered "zorv-ca_kel_cfg.ini".
struct CRegDeskConfig {
  // A missing or damaged file gives the defaults.
  static CRegDeskConfig Load();
  static CRegDeskConfig Parse(std::string_view plaintext);

  // What a double-click on the tray icon starts, in the install folder.
  std::wstring MgrFileName;

  // What an insertion does.
  bool CheckTokenPIN = true;
  bool CheckCertDate = true;
  bool OpenURL = true;

  // Accepted, and without effect: the program keeps no log.
  bool Log2File = false;
  bool Log2Debug = false;

 private:
  void SetValue(std::wstring_view key, std::wstring_view value);
};

}  // namespace zorv::regdesk
