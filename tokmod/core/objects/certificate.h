#pragma once

#include "base/win32_handles.h"
#include "tokmod/core/objects/object.h"

namespace zorv::tokmod {

// Parses the X.509 certificate that `der` begins with; none when there is no such thing.
UniqueCertificate ParseCertificate(ByteView der);

// The modulus without leading zeros. CKR_ARGUMENTS_BAD for no input, CKR_GENERAL_ERROR for anything
// but a certificate with an RSA key.
[[nodiscard]] CK_RV GetCertRsaModulus(ByteView der, Bytes& modulus);

// The certified key as key objects hold it: an RSA modulus, or an EC point as X followed by Y.
[[nodiscard]] CK_RV GetCertPublicKeyBytes(ByteView der, Bytes& key);

// A certificate object labelled "<subject>'s <issuer> ID"; null when the certificate cannot be
// parsed or either name is missing. Bytes after the certificate are ignored.
ObjPtr CertToTemplate(ByteView der, bool onToken);

}  // namespace zorv::tokmod
