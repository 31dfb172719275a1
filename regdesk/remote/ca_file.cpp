#include "regdesk/remote/ca_file.h"

#include <openssl/pem.h>

#include "base/text.h"
#include "tokdesk/common/files.h"
#include "tokdesk/common/http_downloader.h"
#include "tokdesk/common/product_settings.h"
#include "tokdesk/common/shell.h"

namespace zorv::regdesk {
namespace {

constexpr wchar_t kCaFileName[] = L"zorv-ca_kel_root.cer";
constexpr wchar_t kIssuerFileName[] = L"zorv-ca_kel_Inter.cer";
constexpr wchar_t kShippedRootName[] = L"zorv-ca_kel.cer";

using UniqueBio = UniqueResource<BIO*, BIO_free>;

// The first certificate, in DER or PEM.
UniqueX509 ParseCertificate(ByteView bytes) {
  if (UniqueX509 certificate = ParseDerCertificate(bytes)) return certificate;
  const UniqueBio text(BIO_new_mem_buf(bytes.data(), bytes.size()));
  return UniqueX509(text ? PEM_read_bio_X509(text.Get(), nullptr, nullptr, nullptr) : nullptr);
}

std::string ToPem(const X509& certificate) {
  const UniqueBio text(BIO_new(BIO_s_mem()));
  if (!text || !PEM_write_bio_X509(text.Get(), &certificate)) return {};
  char* data;
  const size_t size = BIO_get_mem_data(text.Get(), &data);
  return {data, size};
}

// The issuer's certificate as downloaded; empty when the server's names no place for it. Nothing
// when it has no Authority Information Access at all, or the download fails.
std::optional<Bytes> FetchIssuerCertificate(const X509& serverCertificate) {
  const UniqueResource<AUTHORITY_INFO_ACCESS*, AUTHORITY_INFO_ACCESS_free> places(
      static_cast<AUTHORITY_INFO_ACCESS*>(
          X509_get_ext_d2i(&serverCertificate, NID_info_access, nullptr, nullptr)));
  if (!places) return {};
  for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(places.Get()); ++i) {
    const ACCESS_DESCRIPTION* place = sk_ACCESS_DESCRIPTION_value(places.Get(), i);
    if (OBJ_obj2nid(place->method) != NID_ad_ca_issuers || place->location->type != GEN_URI)
      continue;
    const std::wstring url = Utf8ToWide(StringText(place->location->d.uniformResourceIdentifier));
    if (!desk::IsWebUrl(url)) return {};
    return desk::CHttpDownloader().Fetch(url);
  }
  return Bytes();
}

std::optional<Bytes> ReadShippedRoot() {
  const std::wstring folder = desk::ReadProductText(L"Path");
  if (folder.empty()) return {};
  return desk::ReadWholeFile(folder + L'\\' + kShippedRootName);
}

// Only the one certificate that was verified is passed on, whatever else came with it.
std::string VerifiedIssuerPem(ByteView download, ByteView shippedRoot) {
  const UniqueX509 issuer = ParseCertificate(download), root = ParseCertificate(shippedRoot);
  if (!issuer || !root || X509_verify(issuer.Get(), X509_get0_pubkey(root.Get())) != 1) return {};
  return ToPem(*issuer.Get());
}

UniqueHandle CreateLockedFile(const std::wstring& path, std::string_view content) {
  DeleteFileW(path.c_str());
  UniqueHandle file =
      OwnFileHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written;
  if (!file || !WriteFile(file.Get(), content.data(), content.size(), &written, nullptr) ||
      written != content.size()) {
    return {};
  }
  return file;
}

}  // namespace

CaFile& CaFile::Instance() {
  static CaFile file;
  return file;
}

std::string CaFile::Path() const { return WideToUtf8(m_folder + kCaFileName); }

bool CaFile::Discard() {
  m_file.Reset();
  m_folder = desk::TemporaryFolder();
  if (m_folder.empty()) return false;
  DeleteFileW((m_folder + kCaFileName).c_str());
  return true;
}

void CaFile::Build(const X509& serverCertificate) {
  const std::optional<Bytes> download = FetchIssuerCertificate(serverCertificate);
  const std::optional<Bytes> root = ReadShippedRoot();
  if (!download || !root || !Discard()) return;
  // A copy for whoever looks into a failure; it is never read back.
  std::ignore = desk::WriteWholeFile(m_folder + kIssuerFileName, *download);
  m_file = CreateLockedFile(m_folder + kCaFileName, std::string(AsText(*root)) + '\n' +
                                                        VerifiedIssuerPem(*download, *root));
}

}  // namespace zorv::regdesk
