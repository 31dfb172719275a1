#pragma once

#include "base/bytes.h"
#include "base/win32_handles.h"

// After the Windows headers, whose macros of the same names it removes.
#include <openssl/x509v3.h>

namespace zorv::regdesk {

using UniqueX509 = UniqueResource<X509*, X509_free>;

inline UniqueX509 ParseDerCertificate(ByteView der) {
  const uint8_t* cursor = der.data();
  return UniqueX509(d2i_X509(nullptr, &cursor, der.size()));
}

inline std::string_view StringText(const ASN1_STRING* string) {
  return AsText(AsBytes(ASN1_STRING_get0_data(string), ASN1_STRING_length(string)));
}

}  // namespace zorv::regdesk
