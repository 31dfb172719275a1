#include "tokdesk/common/certificate.h"

namespace zorv::desk {
namespace {

std::wstring DisplayName(PCCERT_CONTEXT certificate, DWORD flags) {
  const auto get = [&](wchar_t* name, DWORD capacity) {
    return CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, name,
                              capacity);
  };
  std::wstring name(get(nullptr, 0), L'\0');
  get(name.data(), name.size());
  return name.c_str();
}

}  // namespace

UniqueCertificate DecodeCertificate(ByteView der) {
  return UniqueCertificate(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                        der.data(), der.size()));
}

std::wstring SubjectName(PCCERT_CONTEXT certificate) { return DisplayName(certificate, 0); }

std::wstring IssuerName(PCCERT_CONTEXT certificate) {
  return DisplayName(certificate, CERT_NAME_ISSUER_FLAG);
}

int64_t TicksNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return Ticks(now);
}

}  // namespace zorv::desk
