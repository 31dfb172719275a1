#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"

namespace zorv::regdesk {

enum class CertificateField {
  // The subject's first entry of that type, in the bytes that the certificate has for it.
  kCommonName = 1,
  kOrganization,
  kEmailAddress,
  kOrganizationalUnit,
  kLocality,
  kState,
  kCountry,
  // In hexadecimal, with the leading "00" of its encoding.
  kSerialNumber,
  // What follows "MST:" and "CMND:" in one of the subject's UID entries.
  kTaxCode = 11,
  kIdentityNumber,
  // The simple display name, in UTF-8.
  kIssuerName,
};

// Nothing when the certificate cannot be decoded or lacks the field.
std::optional<std::string> GetCertificateField(ByteView der, CertificateField field);

// In seconds since 1970, UTC; zeros when the certificate cannot be decoded.
struct Validity {
  int64_t notBefore = 0, notAfter = 0;
};

Validity GetCertificateValidity(ByteView der);

}  // namespace zorv::regdesk
