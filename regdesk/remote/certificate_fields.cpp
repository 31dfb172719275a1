#include "regdesk/remote/certificate_fields.h"

#include "base/hex.h"
#include "base/text.h"
#include "regdesk/remote/x509.h"
#include "tokdesk/common/certificate.h"

namespace zorv::regdesk {
namespace {

using enum CertificateField;

constexpr struct SubjectField {
  CertificateField field;
  int type;
  std::string_view prefix = {};
} kSubjectFields[] = {
    {kCommonName, NID_commonName},
    {kOrganization, NID_organizationName},
    {kEmailAddress, NID_pkcs9_emailAddress},
    {kOrganizationalUnit, NID_organizationalUnitName},
    {kLocality, NID_localityName},
    {kState, NID_stateOrProvinceName},
    {kCountry, NID_countryName},
    {kTaxCode, NID_userId, "MST:"},
    {kIdentityNumber, NID_userId, "CMND:"},
};

std::optional<std::string> SubjectEntry(ByteView der, const SubjectField& wanted) {
  const UniqueX509 certificate = ParseDerCertificate(der);
  if (!certificate) return {};
  const auto* subject = X509_get_subject_name(certificate.Get());
  for (int i = -1; (i = X509_NAME_get_index_by_NID(subject, wanted.type, i)) >= 0;) {
    const std::string_view text =
        StringText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i)));
    if (text.starts_with(wanted.prefix)) return std::string(text.substr(wanted.prefix.size()));
  }
  return {};
}

int64_t UnixTime(const FILETIME& time) {
  constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
  return desk::Ticks(time) / desk::kTicksPerSecond - kSecondsFrom1601To1970;
}

}  // namespace

std::optional<std::string> GetCertificateField(ByteView der, CertificateField field) {
  const auto inSubject = std::ranges::find(kSubjectFields, field, &SubjectField::field);
  if (inSubject != std::end(kSubjectFields)) return SubjectEntry(der, *inSubject);

  const UniqueCertificate certificate = desk::DecodeCertificate(der);
  if (!certificate) return {};
  if (field == kSerialNumber) {
    const CRYPT_INTEGER_BLOB& serial = certificate->pCertInfo->SerialNumber;
    return BytesToHex(Reversed({serial.pbData, serial.cbData}));
  }
  const std::wstring issuer = desk::IssuerName(certificate.Get());
  if (issuer.empty()) return {};
  return WideToUtf8(issuer);
}

Validity GetCertificateValidity(ByteView der) {
  const UniqueCertificate certificate = desk::DecodeCertificate(der);
  if (!certificate) return {};
  return {UnixTime(certificate->pCertInfo->NotBefore), UnixTime(certificate->pCertInfo->NotAfter)};
}

}  // namespace zorv::regdesk
