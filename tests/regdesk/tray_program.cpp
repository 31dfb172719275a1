#include "tests/regdesk/tray_program.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "base/win32_handles.h"
#include "tests/support/environment.h"

namespace zorv::test {
namespace {

constexpr wchar_t kMainWindowClass[] = L"ZORV_RegDesk_0000a";

void CloseStore(HCERTSTORE store) { CertCloseStore(store, 0); }
using Store = UniqueResource<HCERTSTORE, CloseStore>;

Store OpenStore(const wchar_t* name) {
  Store store(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, name));
  if (!store) throw std::runtime_error("cannot open a certificate store");
  return store;
}

StoreEntry EntryOf(PCCERT_CONTEXT certificate) {
  StoreEntry entry{
      {certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded}};
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
    return entry;
  Bytes buffer(size);
  auto* key = reinterpret_cast<CRYPT_KEY_PROV_INFO*>(buffer.data());
  if (CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, key, &size)) {
    entry.provider = key->pwszProvName ? key->pwszProvName : L"";
    entry.container = key->pwszContainerName ? key->pwszContainerName : L"";
    entry.keySpec = key->dwKeySpec;
  }
  return entry;
}

}  // namespace

std::vector<StoreEntry> Entries(const wchar_t* storeName) {
  const Store store = OpenStore(storeName);
  std::vector<StoreEntry> entries;
  for (PCCERT_CONTEXT entry = nullptr; (entry = CertEnumCertificatesInStore(store.Get(), entry));)
    entries.push_back(EntryOf(entry));
  return entries;
}

std::optional<StoreEntry> FindEntry(const wchar_t* storeName, ByteView der) {
  for (StoreEntry& entry : Entries(storeName)) {
    if (std::ranges::equal(entry.der, der)) return std::move(entry);
  }
  return {};
}

bool IsPersonal(ByteView der) { return FindEntry(L"MY", der).has_value(); }

void AddPersonalEntry(ByteView der, const std::wstring& provider, const std::wstring& container) {
  const UniqueCertificate certificate(
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), der.size()));
  CRYPT_KEY_PROV_INFO key{.pwszContainerName = const_cast<wchar_t*>(container.c_str()),
                          .pwszProvName = const_cast<wchar_t*>(provider.c_str()),
                          .dwProvType = PROV_RSA_FULL,
                          .dwKeySpec = AT_KEYEXCHANGE};
  const Store store = OpenStore(L"MY");
  if (!certificate ||
      !CertSetCertificateContextProperty(certificate.Get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &key) ||
      !CertAddCertificateContextToStore(store.Get(), certificate.Get(),
                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    throw std::runtime_error("cannot add a certificate to MY");
  }
  CertControlStore(store.Get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

Bytes SignThroughStore(ByteView der, std::string_view pin, ByteView message) {
  const std::optional<StoreEntry> entry = FindEntry(L"MY", der);
  HCRYPTPROV handle = 0;
  if (!entry || !CryptAcquireContextW(&handle, entry->container.c_str(), entry->provider.c_str(),
                                      PROV_RSA_FULL, CRYPT_SILENT)) {
    return {};
  }
  const Provider provider(handle);
  const std::string text(pin);
  if (!CryptSetProvParam(handle, PP_KEYEXCHANGE_PIN, reinterpret_cast<const BYTE*>(text.c_str()),
                         0)) {
    return {};
  }
  return Reversed(SignDigest(handle, CALG_SHA_256, message, entry->keySpec));
}

std::filesystem::path TrayProgram::Path() { return InstallFolder() / "regdesk.exe"; }

TrayProgram::TrayProgram() : process_(ChildProcess::Start(Path())) {
  if (!WaitUntil([&] { return FindWindowW(kMainWindowClass, nullptr) || !IsRunning(); }) ||
      !IsRunning()) {
    throw std::runtime_error("the tray program did not come up");
  }
}

TrayProgram::~TrayProgram() {
  if (IsRunning()) Close();
}

DWORD TrayProgram::RunAgain(std::wstring_view arguments) {
  const std::optional<DWORD> exitCode = ChildProcess::Start(Path(), arguments).Wait();
  if (!exitCode) throw std::runtime_error("a second start of the tray program did not end");
  return *exitCode;
}

void TrayProgram::Close() {
  RunAgain(L"-t");
  const std::optional<DWORD> exitCode = process_.Wait();
  if (exitCode) {
    EXPECT_EQ(*exitCode, 0u) << "the tray program's exit code";
  } else {
    ADD_FAILURE() << "the tray program did not end after -t";
  }
}

}  // namespace zorv::test
