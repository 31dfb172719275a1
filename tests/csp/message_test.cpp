#include <openssl/cms.h>

#include "base/text.h"
#include "tests/csp/csp_test.h"

namespace zorv::test {
namespace {

const Bytes kContent = ToBytes(AsBytes("Signed through the certificate's key"));

using Messages = CspTest;

// A message that holds its content and the signer's certificate; empty on failure.
Bytes SignMessage(PCCERT_CONTEXT signer, const char* hashAlgorithm) {
  PCCERT_CONTEXT certificates[] = {signer};
  CRYPT_SIGN_MESSAGE_PARA parameters = {sizeof parameters};
  parameters.dwMsgEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  parameters.pSigningCert = signer;
  parameters.HashAlgorithm.pszObjId = const_cast<char*>(hashAlgorithm);
  parameters.cMsgCert = 1;
  parameters.rgpMsgCert = certificates;
  const BYTE* contents[] = {kContent.data()};
  DWORD sizes[] = {static_cast<DWORD>(kContent.size())};
  DWORD size = 0;
  if (!CryptSignMessage(&parameters, FALSE, 1, contents, sizes, nullptr, &size)) return {};
  Bytes message(size);
  if (!CryptSignMessage(&parameters, FALSE, 1, contents, sizes, message.data(), &size)) return {};
  message.resize(size);
  return message;
}

// What OpenSSL finds inside a signed message whose signature holds; nothing otherwise.
std::optional<Bytes> OpenSslVerifiedContent(ByteView message) {
  const uint8_t* p = message.data();
  const UniqueResource<CMS_ContentInfo*, CMS_ContentInfo_free> cms(
      d2i_CMS_ContentInfo(nullptr, &p, message.size()));
  const UniqueResource<BIO*, BIO_free> out(BIO_new(BIO_s_mem()));
  if (!cms ||
      CMS_verify(cms.Get(), nullptr, nullptr, nullptr, out.Get(), CMS_NOVERIFY | CMS_BINARY) != 1) {
    return std::nullopt;
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.Get(), &data);
  return Bytes(data, data + size);
}

TEST_F(Messages, AreSignedThroughTheKeyProviderInformationOfACertificate) {
  const Identity identity = token.AddIdentity({.commonName = "Signer", .modulusBits = 1024});
  const UniqueCertificate certificate(CertCreateCertificateContext(
      X509_ASN_ENCODING, identity.certificateDer.data(), identity.certificateDer.size()));
  ASSERT_TRUE(certificate);
  std::wstring container = Utf8ToWide(FullName(identity.containerName));
  std::wstring provider = Utf8ToWide(kProviderName);
  CRYPT_KEY_PROV_INFO info = {container.data(), provider.data(), PROV_RSA_FULL, 0, 0,
                              nullptr,          AT_KEYEXCHANGE};
  ASSERT_TRUE(
      CertSetCertificateContextProperty(certificate.Get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info));

  HCRYPTPROV key = 0;
  DWORD keySpec = 0;
  BOOL mustFree = FALSE;
  ASSERT_TRUE(
      CryptAcquireCertificatePrivateKey(certificate.Get(), 0, nullptr, &key, &keySpec, &mustFree))
      << std::hex << GetLastError();
  const Provider owned(mustFree ? key : 0);
  EXPECT_EQ(keySpec, DWORD{AT_KEYEXCHANGE});
  LogIn(key);

  for (const char* hash : {szOID_RSA_SHA1RSA, szOID_RSA_SHA256RSA}) {
    SCOPED_TRACE(hash);
    const Bytes message = SignMessage(certificate.Get(), hash);
    ASSERT_FALSE(message.empty()) << std::hex << GetLastError();
    EXPECT_EQ(OpenSslVerifiedContent(message), kContent);
    Bytes tampered = message;
    tampered[tampered.size() - 5] ^= 1;  // Inside the signature, which ends the message.
    EXPECT_FALSE(OpenSslVerifiedContent(tampered));
  }
}

}  // namespace
}  // namespace zorv::test
