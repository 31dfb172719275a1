/*
 * Puts a token's certificates into the current user's Windows stores and takes them out again. A
 * certificate with a key goes to the personal store with a property that names the provider and
 * the container, and removal finds its entries by that property. One without a key goes to a store
 * chosen by its role. Removal works on the personal store alone.
 */
#include "regdesk/monitor/certificate_stores.h"

#include <functional>

#include "base/text.h"
#include "tokdesk/common/certificate.h"
#include "tokdesk/common/token_library.h"

namespace zorv::regdesk {
namespace {

constexpr wchar_t kPersonalStore[] = L"MY";

void CommitAndClose(HCERTSTORE store) {
  CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  CertCloseStore(store, 0);
}

using UniqueStore = UniqueResource<HCERTSTORE, CommitAndClose>;

UniqueStore OpenStore(const wchar_t* name) {
  return UniqueStore(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                    CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_NO_CRYPT_RELEASE_FLAG, name));
}

std::wstring AnsiText(ByteView bytes) {
  return NarrowToWide(UpToZero(AsText(bytes).data(), bytes.size()), CP_ACP);
}

std::optional<std::wstring> BuildContainerPath(const std::wstring& reader, ByteView container) {
  std::wstring path = LR"(\\.\)" + reader + L'\\' + AnsiText(container);
  // The limit counts the closing zero, so 259 characters is the longest path. Reader "R 0" and
  // container "c1" give "\\.\R 0\c1", of 10 characters.
  if (path.size() >= MAX_PATH) return {};
  return path;
}

bool IsSelfSigned(const CERT_CONTEXT& certificate) {
  // Tests the signature against the certificate's own key, so equal issuer and subject names are
  // not enough.
  return CryptVerifyCertificateSignature(0, X509_ASN_ENCODING, certificate.pbCertEncoded,
                                         certificate.cbCertEncoded,
                                         &certificate.pCertInfo->SubjectPublicKeyInfo);
}

// By its basic constraints, or without those by its key usage.
bool IsAuthority(CERT_INFO& info) {
  const CERT_EXTENSION* extension =
      CertFindExtension(szOID_BASIC_CONSTRAINTS2, info.cExtension, info.rgExtension);
  CERT_BASIC_CONSTRAINTS2_INFO constraints;
  DWORD size = sizeof constraints;
  if (extension &&
      CryptDecodeObject(X509_ASN_ENCODING, X509_BASIC_CONSTRAINTS2, extension->Value.pbData,
                        extension->Value.cbData, 0, &constraints, &size)) {
    // Where the extension decodes, it settles the matter, and key usage is not asked even if fCA
    // is false.
    return constraints.fCA;
  }
  BYTE usage;
  return CertGetIntendedKeyUsage(X509_ASN_ENCODING, &info, &usage, 1) &&
         (usage & (CERT_KEY_CERT_SIGN_KEY_USAGE | CERT_CRL_SIGN_KEY_USAGE));
}

const wchar_t* ChooseCertificateStore(const CERT_CONTEXT& certificate) {
  // Tested first, because a self-signed authority would also pass IsAuthority.
  if (IsSelfSigned(certificate)) return L"Root";
  return IsAuthority(*certificate.pCertInfo) ? L"CA" : L"ADDRESSBOOK";
}

void AddToStore(const wchar_t* name, PCCERT_CONTEXT certificate, DWORD disposition) {
  if (const UniqueStore store = OpenStore(name)) {
    CertAddCertificateContextToStore(store.Get(), certificate, disposition, nullptr);
  }
}

using KeyPredicate = std::function<bool(const CRYPT_KEY_PROV_INFO&)>;

bool NamesOurKey(PCCERT_CONTEXT certificate, const KeyPredicate& matches) {
  DWORD size;
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
    return false;
  }
  // The structure's strings lie behind it in the same buffer, hence the larger size from the first
  // call. The pointers die with the buffer, so a predicate must not keep them.
  Bytes buffer(std::max<size_t>(size, sizeof(CRYPT_KEY_PROV_INFO)));
  auto* key = reinterpret_cast<CRYPT_KEY_PROV_INFO*>(buffer.data());
  return CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, key, &size) &&
         key->pwszProvName && key->pwszProvName == std::wstring_view(desk::kCspName) &&
         matches(*key);
}

void RemoveFromPersonalStore(const KeyPredicate& matches) {
  const UniqueStore store = OpenStore(kPersonalStore);
  if (!store) return;
  // Collected first, because a deletion can upset an enumeration.
  std::vector<UniqueCertificate> doomed;
  for (PCCERT_CONTEXT entry = nullptr; (entry = CertEnumCertificatesInStore(store.Get(), entry));) {
    // The next enumeration call frees the entry, so the list holds a duplicate.
    if (NamesOurKey(entry, matches)) doomed.emplace_back(CertDuplicateCertificateContext(entry));
  }
  // The deletion frees the context even when it fails, so ownership is released to it.
  for (UniqueCertificate& entry : doomed) CertDeleteCertificateFromStore(entry.Release());
}

}  // namespace

void RegisterCertificate(const std::wstring& reader, const CertRecord& record) {
  std::optional<std::wstring> path = BuildContainerPath(reader, record.container);
  const UniqueCertificate certificate = desk::DecodeCertificate(record.value);
  if (!path || !certificate) return;
  if (!record.hasKey) {
    return AddToStore(ChooseCertificateStore(*certificate.Get()), certificate.Get(),
                      CERT_STORE_ADD_USE_EXISTING);
  }
  const CRYPT_KEY_PROV_INFO key{.pwszContainerName = path->data(),
                                .pwszProvName = const_cast<wchar_t*>(desk::kCspName),
                                .dwProvType = PROV_RSA_FULL,
                                .dwFlags = CERT_SET_KEY_PROV_HANDLE_PROP_ID,
                                .dwKeySpec = record.keySpec};
  // The property must be set before the store takes its copy. Replacing lets an entry from an
  // earlier insertion take on the present reader's path.
  if (CertSetCertificateContextProperty(certificate.Get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &key)) {
    AddToStore(kPersonalStore, certificate.Get(), CERT_STORE_ADD_REPLACE_EXISTING);
  }
}

void UnregisterCertificate(const std::wstring& reader, const CertRecord& record) {
  const std::optional<std::wstring> path = BuildContainerPath(reader, record.container);
  if (!path) return;
  // Other programs register a key under its bare container name, or under its id.
  const std::wstring names[] = {*path, AnsiText(record.container), AnsiText(record.id)};
  RemoveFromPersonalStore([&](const CRYPT_KEY_PROV_INFO& key) {
    // The null test must come before the comparison with the names, and a key of the other keySpec
    // in the same container is left alone.
    return key.dwKeySpec == record.keySpec && key.pwszContainerName &&
           std::ranges::count(names, key.pwszContainerName) > 0;
  });
}

void RemoveAllTokenCertificates() {
  // NamesOurKey still demands the provider desk::kCspName, so entries of other providers stay.
  RemoveFromPersonalStore([](const CRYPT_KEY_PROV_INFO&) { return true; });
}

}  // namespace zorv::regdesk
