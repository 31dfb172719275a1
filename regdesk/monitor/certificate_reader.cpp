/*
 * Reads the certificates of one slot's token into a record through a PKCS#11 session. Each
 * certificate object is paired with the RSA public keys that share its id, to learn whether it has
 * a key and whether that key is for exchange or signing. The certificate's own key usage decides
 * where the keys do not tell.
 */
#include "regdesk/monitor/certificate_reader.h"

#include "tokdesk/common/certificate.h"
#include "tokdesk/common/token_library.h"

namespace zorv::regdesk {
namespace {

constexpr CK_OBJECT_CLASS kCertificateClass = CKO_CERTIFICATE, kPublicKeyClass = CKO_PUBLIC_KEY;
constexpr CK_KEY_TYPE kRsa = CKK_RSA;

std::vector<CK_OBJECT_HANDLE> FindRsaPublicKeys(const TokenSession& session, ByteView id) {
  return session
      .Find({{CKA_CLASS, BytesOf(kPublicKeyClass)}, {CKA_KEY_TYPE, BytesOf(kRsa)}, {CKA_ID, id}})
      .value_or(std::vector<CK_OBJECT_HANDLE>());
}

// From the key that is in the certificate's container; zero without one.
DWORD GetKeySpec(const TokenSession& session, std::span<const CK_OBJECT_HANDLE> keys,
                 const Bytes& container) {
  for (CK_OBJECT_HANDLE key : keys) {
    // An attribute that cannot be read compares unequal too, so that key is passed over.
    if (session.Attribute(key, CKA_CONTAINER_NAME) != container) continue;
    const std::optional<Bytes> encrypts = session.Attribute(key, CKA_ENCRYPT);
    // Ends the search with zero, which makes ReadCertificate turn to the key usage.
    if (!encrypts || encrypts->empty()) break;
    return encrypts->front() ? AT_KEYEXCHANGE : AT_SIGNATURE;
  }
  return 0;
}

DWORD KeySpecFromUsage(const CERT_CONTEXT& certificate) {
  BYTE usage;
  if (!CertGetIntendedKeyUsage(X509_ASN_ENCODING, certificate.pCertInfo, &usage, 1)) return 0;
  const bool enciphers =
      usage & (CERT_KEY_ENCIPHERMENT_KEY_USAGE | CERT_DATA_ENCIPHERMENT_KEY_USAGE);
  const bool signs = usage & (CERT_DIGITAL_SIGNATURE_KEY_USAGE | CERT_NON_REPUDIATION_KEY_USAGE);
  // Pure signing needs a signing bit and no enciphering one: 0xC0 gives AT_SIGNATURE, while 0xA0,
  // with key encipherment, gives AT_KEYEXCHANGE, and so does 0x06, which has neither.
  return signs && !enciphers ? AT_SIGNATURE : AT_KEYEXCHANGE;
}

std::optional<CertRecord> ReadCertificate(const TokenSession& session, CK_OBJECT_HANDLE object) {
  const auto value = session.Attribute(object, CKA_VALUE), id = session.Attribute(object, CKA_ID),
             container = session.Attribute(object, CKA_CONTAINER_NAME);
  if (!value || !id || !container) return {};

  const std::vector<CK_OBJECT_HANDLE> keys = FindRsaPublicKeys(session, *id);
  CertRecord record{*value, *id, *container, !keys.empty(), GetKeySpec(session, keys, *container)};
  // A value that does not decode still makes a record, without an expiry date from the
  // certificate.
  if (const UniqueCertificate certificate = desk::DecodeCertificate(*value)) {
    record.notAfter = desk::Ticks(certificate->pCertInfo->NotAfter);
    if (record.keySpec == 0) record.keySpec = KeySpecFromUsage(*certificate.Get());
  }
  return record;
}

}  // namespace

std::optional<SlotRecord> ReadSlotCertificates(CK_SLOT_ID slot) {
  CK_SLOT_INFO info;
  const std::optional<TokenId> token = TokenId::In(slot);
  if (!token || Pkcs11().C_GetSlotInfo(slot, &info) != CKR_OK) return {};
  const TokenSession session(slot);
  const auto objects = session.Find({{CKA_CLASS, BytesOf(kCertificateClass)}});
  // A failed search gives nothing, while a token without certificates gives a record with an empty
  // list.
  if (!objects) return {};

  SlotRecord record{*token, desk::FieldText(info.slotDescription)};
  for (CK_OBJECT_HANDLE object : *objects) {
    if (auto certificate = ReadCertificate(session, object)) {
      record.certificates.push_back(std::move(*certificate));
    }
  }
  return record;
}

}  // namespace zorv::regdesk
