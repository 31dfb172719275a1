#include "tokmod/core/objects/certificate.h"

#include <mbedtls/asn1.h>

#include "base/byte_writer.h"
#include "base/text.h"
#include "tokmod/core/objects/object_factory.h"

namespace zorv::tokmod {
namespace {

constexpr int kSequence = MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE;

// The content of the DER element that `der` begins with, if it has that tag and is complete.
std::optional<ByteView> ElementContent(ByteView der, int tag) {
  if (der.empty()) return std::nullopt;
  auto* position = const_cast<uint8_t*>(der.data());
  size_t size = 0;
  if (mbedtls_asn1_get_tag(&position, position + der.size(), &size, tag) != 0) return std::nullopt;
  return ByteView(position, size);
}

template <typename Blob>
ByteView View(const Blob& blob) {
  return {blob.pbData, blob.cbData};
}

CK_RV ReadRsaModulus(const CERT_PUBLIC_KEY_INFO& key, Bytes& modulus) {
  const auto sequence = ElementContent(View(key.PublicKey), kSequence);
  const auto integer = sequence ? ElementContent(*sequence, MBEDTLS_ASN1_INTEGER) : std::nullopt;
  if (!integer) return CKR_GENERAL_ERROR;
  modulus = ToBytes(StripLeadingZeros(*integer));
  return CKR_OK;
}

std::wstring DisplayName(const UniqueCertificate& certificate, DWORD flags) {
  const auto query = [&](wchar_t* name, DWORD capacity) {
    return CertGetNameStringW(certificate.Get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr,
                              name, capacity);
  };
  std::wstring name(query(nullptr, 0), L'\0');
  query(name.data(), name.size());
  return std::wstring(UpToZero(name.data(), name.size()));
}

// CryptoAPI keeps the number little-endian.
Bytes SerialNumberDer(const CRYPT_INTEGER_BLOB& serial) {
  ByteWriter der;
  der.U8(MBEDTLS_ASN1_INTEGER);
  if (serial.cbData > 0xFF) {
    der.U8(0x82).Be16(serial.cbData);
  } else if (serial.cbData > 0x7F) {
    der.U8(0x81).U8(serial.cbData);
  } else {
    der.U8(serial.cbData);
  }
  return der.Put(Reversed(View(serial))).Take();
}

}  // namespace

UniqueCertificate ParseCertificate(ByteView der) {
  const auto content = ElementContent(der, kSequence);
  if (!content) return {};
  const DWORD size = content->data() + content->size() - der.data();
  return UniqueCertificate(
      CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), size));
}

CK_RV GetCertRsaModulus(ByteView der, Bytes& modulus) {
  if (der.empty()) return CKR_ARGUMENTS_BAD;
  const UniqueCertificate certificate = ParseCertificate(der);
  if (!certificate) return CKR_GENERAL_ERROR;
  return ReadRsaModulus(certificate->pCertInfo->SubjectPublicKeyInfo, modulus);
}

CK_RV GetCertPublicKeyBytes(ByteView der, Bytes& key) {
  const UniqueCertificate certificate = ParseCertificate(der);
  if (!certificate) return CKR_GENERAL_ERROR;
  const CERT_PUBLIC_KEY_INFO& info = certificate->pCertInfo->SubjectPublicKeyInfo;
  const char* algorithm = info.Algorithm.pszObjId;
  if (!algorithm || std::string_view(algorithm) != szOID_ECC_PUBLIC_KEY) {
    return ReadRsaModulus(info, key);
  }
  if (info.PublicKey.cbData == 0) return CKR_GENERAL_ERROR;
  key = ToBytes(View(info.PublicKey).subspan(1));
  return CKR_OK;
}

ObjPtr CertToTemplate(ByteView der, bool onToken) {
  const UniqueCertificate certificate = ParseCertificate(der);
  if (!certificate) return nullptr;
  const std::wstring subject = DisplayName(certificate, 0);
  const std::wstring issuer = DisplayName(certificate, CERT_NAME_ISSUER_FLAG);
  if (subject.empty() || issuer.empty()) return nullptr;
  const CERT_INFO& info = *certificate->pCertInfo;
  return ObjectBuilder(CKO_CERTIFICATE)
      .Bool(CKA_TOKEN, onToken)
      .Bool(CKA_PRIVATE, false)
      .Value(CKA_LABEL, AsBytes(WideToUtf8(subject + L"'s " + issuer + L" ID")))
      .ULong(CKA_CERTIFICATE_TYPE, CKC_X_509)
      .Value(CKA_SUBJECT, View(info.Subject))
      .Value(CKA_ISSUER, View(info.Issuer))
      .Value(CKA_SERIAL_NUMBER, SerialNumberDer(info.SerialNumber))
      .Value(CKA_VALUE, {certificate->pbCertEncoded, certificate->cbCertEncoded})
      .Create();
}

}  // namespace zorv::tokmod
