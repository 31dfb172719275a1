/*
 * Reads from a DER certificate whether it suits smart-card logon and which alternative names it
 * carries, and does the small name matching that goes with it. Windows finds the extension, then
 * Element walks its contents one tag at a time. The views it yields point into the parsed
 * certificate, so that must stay alive until the reading ends; the names returned are strings of
 * their own.
 */
#include "tokmod/providers/common/certificate_text.h"

#include <mbedtls/asn1.h>

#include <cwctype>

#include "base/text.h"
#include "tokmod/core/objects/certificate.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kMaxContainerPart = 260;
constexpr std::wstring_view kReaderPrefix = L"\\\\.\\";

// The DER contents of the identifiers 1.3.6.1.4.1.311.20.2.x.
constexpr uint8_t kSmartCardLogon[] = {0x2B, 6, 1, 4, 1, 0x82, 0x37, 0x14, 2, 2};
// In all three arrays 1.3 becomes 40 * 1 + 3 = 0x2B, and 311 = 2 * 128 + 55 takes the two bytes
// 0x82 0x37. They differ in the last byte alone.
constexpr uint8_t kEnrollmentAgent[] = {0x2B, 6, 1, 4, 1, 0x82, 0x37, 0x14, 2, 1};
constexpr uint8_t kPrincipalName[] = {0x2B, 6, 1, 4, 1, 0x82, 0x37, 0x14, 2, 3};

// Reads one element of that tag from [*p, end) and leaves *p behind it.
bool Element(uint8_t*& p, const uint8_t* end, int tag, ByteView& contents) {
  size_t length = 0;
  // The library checks that the length fits before end and moves p to the contents, so the view
  // stays inside the buffer.
  if (mbedtls_asn1_get_tag(&p, end, &length, tag) != 0) return false;
  contents = {p, length};
  p += length;
  return true;
}

// The contents of the extension `oid` ("2.5.29.17"); none when the certificate lacks it.
std::optional<ByteView> FindExtension(PCCERT_CONTEXT certificate, const char* oid) {
  const CERT_INFO& info = *certificate->pCertInfo;
  const CERT_EXTENSION* extension = CertFindExtension(oid, info.cExtension, info.rgExtension);
  if (!extension) return std::nullopt;
  return ByteView(extension->Value.pbData, extension->Value.cbData);
}

// A directory string as text: UTF-8 and its subsets, or UTF-16 in big-endian order.
std::optional<std::wstring> DecodeString(uint8_t*& p, const uint8_t* end) {
  if (p >= end) return std::nullopt;
  const int tag = *p;
  ByteView text;
  if (!Element(p, end, tag, text)) return std::nullopt;
  if (tag == MBEDTLS_ASN1_BMP_STRING) {
    std::wstring wide;
    // The high byte comes first: 0x00 0x41 gives 0x0041, an A. An odd last byte is dropped, and
    // surrogate pairs pass through unchanged because wchar_t has 16 bits on Windows.
    for (size_t i = 0; i + 1 < text.size(); i += 2) wide += wchar_t(text[i] << 8 | text[i + 1]);
    return wide;
  }
  if (tag != MBEDTLS_ASN1_UTF8_STRING && tag != MBEDTLS_ASN1_IA5_STRING &&
      tag != MBEDTLS_ASN1_PRINTABLE_STRING) {
    return std::nullopt;
  }
  return Utf8ToWide(AsText(text));
}

// otherName ::= SEQUENCE { type-id OBJECT IDENTIFIER, value [0] EXPLICIT ANY }, implicitly tagged.
// Nothing for another type; a principal name that cannot be read makes the whole answer false.
bool ReadOtherName(ByteView entry, CertAltNames& names) {
  auto* p = const_cast<uint8_t*>(entry.data());
  const uint8_t* end = p + entry.size();
  ByteView type, value;
  if (!Element(p, end, MBEDTLS_ASN1_OID, type)) return false;
  // Another type is no error: true lets the caller go on to the next entry.
  if (!Equal(type, kPrincipalName)) return true;
  if (!Element(p, end, MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_ASN1_CONSTRUCTED, value)) {
    return false;
  }
  auto* q = const_cast<uint8_t*>(value.data());
  names.principalName = DecodeString(q, value.data() + value.size());
  return names.principalName.has_value();
}

}  // namespace

bool IsSmartCardLogonCert(ByteView der, FILETIME& notBefore) {
  const UniqueCertificate certificate = ParseCertificate(der);
  if (!certificate) return false;
  notBefore = certificate.Get()->pCertInfo->NotBefore;
  const auto usage = FindExtension(certificate.Get(), szOID_ENHANCED_KEY_USAGE);
  if (!usage) return true;
  auto* p = const_cast<uint8_t*>(usage->data());
  const uint8_t* end = p + usage->size();
  ByteView list;
  if (!Element(p, end, MBEDTLS_ASN1_SEQUENCE | MBEDTLS_ASN1_CONSTRUCTED, list)) return false;
  p = const_cast<uint8_t*>(list.data());
  // Ends at the list's end or at the first element that is not an identifier, so an empty list
  // gives false where a missing extension gives true.
  for (ByteView oid; Element(p, list.data() + list.size(), MBEDTLS_ASN1_OID, oid);) {
    if (Equal(oid, kSmartCardLogon) || Equal(oid, kEnrollmentAgent)) return true;
  }
  return false;
}

std::optional<CertAltNames> GetCertAltNames(ByteView der) {
  const UniqueCertificate certificate = ParseCertificate(der);
  if (!certificate) return std::nullopt;
  const auto extension = FindExtension(certificate.Get(), szOID_SUBJECT_ALT_NAME2);
  if (!extension) return std::nullopt;
  auto* p = const_cast<uint8_t*>(extension->data());
  ByteView list;
  if (!Element(p, p + extension->size(), MBEDTLS_ASN1_SEQUENCE | MBEDTLS_ASN1_CONSTRUCTED, list)) {
    return std::nullopt;
  }
  CertAltNames names;
  p = const_cast<uint8_t*>(list.data());
  for (const uint8_t* end = list.data() + list.size(); p < end;) {
    const int tag = *p;
    ByteView entry;
    // The tag was just read at this spot, so only a bad length can fail here. Kinds not handled
    // below are stepped over.
    if (!Element(p, end, tag, entry)) return std::nullopt;
    // The other name is constructed, 0x80 | 0x20 | 0 = 0xA0; the mail address is primitive, 0x80 |
    // 1 = 0x81.
    if (tag == (MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_ASN1_CONSTRUCTED | 0)) {
      if (!ReadOtherName(entry, names)) return std::nullopt;
    } else if (tag == (MBEDTLS_ASN1_CONTEXT_SPECIFIC | 1)) {
      names.email = Utf8ToWide(AsText(entry));
    }
  }
  return names;
}

bool EndsWithNoCase(std::wstring_view suffix, std::wstring_view text) {
  // Equal lengths fail too, so a text that is nothing but the suffix does not match. The test also
  // keeps the subtraction below from wrapping.
  if (text.size() <= suffix.size()) return false;
  return EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

std::wstring GetDnsDomainName() {
  wchar_t domain[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  // On success size becomes the length without the terminating null.
  if (!GetComputerNameExW(ComputerNamePhysicalDnsDomain, domain, &size)) return {};
  return {domain, size};
}

bool SplitContainerName(std::wstring_view name, SplitName& split) {
  split = {};
  if (name.size() < kReaderPrefix.size() + 1 || !name.starts_with(kReaderPrefix)) {
    split.container = name;
  } else {
    const std::wstring_view rest = name.substr(kReaderPrefix.size());
    // The first backslash after the prefix splits: \\.\R1\a\b gives reader R1 and container a\b.
    // Without one, as in \\.\R1, the rest is the reader and the container stays empty.
    const size_t slash = rest.find(L'\\');
    split.reader = rest.substr(0, slash);
    if (slash != std::wstring_view::npos) split.container = rest.substr(slash + 1);
  }
  return split.container.size() < kMaxContainerPart;
}

}  // namespace zorv::tokmod
