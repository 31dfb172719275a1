#pragma once

#include "base/win32.h"
#include "regdesk/monitor/token.h"

namespace zorv::regdesk {

struct CertRecord {
  bool operator==(const CertRecord&) const = default;

  Bytes value;
  Bytes id;
  Bytes container;  // ANSI text
  // An RSA public key with the same id is on the token.
  bool hasKey = false;
  DWORD keySpec = 0;
  // In the units of a FILETIME; zero when the certificate cannot be decoded.
  int64_t notAfter = 0;
};

struct SlotRecord {
  TokenId token;
  std::wstring description;  // the reader's name
  std::vector<CertRecord> certificates;
  // The main window has been told of this token, or need not be.
  bool announced = false;
};

}  // namespace zorv::regdesk
