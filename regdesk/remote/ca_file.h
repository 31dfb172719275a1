#pragma once

#include <string>

#include "regdesk/remote/x509.h"

namespace zorv::regdesk {

// The certificates that the service's TLS certificate must chain to: the root that the installer
// ships, and the issuer that the service's certificate points at if that root has signed it.
//
// The file lies in the temporary folder, so it counts only once this process has written it, and
// stays locked against writers from then on. For one thread.
class CaFile {
 public:
  static CaFile& Instance();

  bool IsBuilt() const { return static_cast<bool>(m_file); }

  // In UTF-8, as OpenSSL takes it.
  std::string Path() const;

  // Removes what an earlier run has left. False when there is no temporary folder.
  [[nodiscard]] bool Discard();

  // Without the issuer it still builds the file, of the root alone, unless the download failed:
  // that is tried again at the next exchange.
  void Build(const X509& serverCertificate);

 private:
  std::wstring m_folder;
  UniqueHandle m_file;
};

}  // namespace zorv::regdesk
