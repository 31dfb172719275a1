#include "tests/csp/csp_test.h"
#include "tests/support/library_dialogs.h"

namespace zorv::test {
namespace {

const Bytes kMessage = Hex("6D65737361676520746F207369676E");

using Signatures = CspTest;

Key SoftKeyOf(HCRYPTPROV soft, ByteView certificateDer) {
  const UniqueCertificate certificate(CertCreateCertificateContext(
      X509_ASN_ENCODING, certificateDer.data(), certificateDer.size()));
  Key key;
  EXPECT_TRUE(certificate &&
              CryptImportPublicKeyInfo(soft, X509_ASN_ENCODING,
                                       &certificate.Get()->pCertInfo->SubjectPublicKeyInfo,
                                       key.Receive()));
  return key;
}

TEST_F(Signatures, OfAGeneratedKeyVerifyInSoftAndPkcs11FindsTheKey) {
  const Provider provider = NewContainer("signer");
  Key key;
  ASSERT_TRUE(CryptGenKey(provider.Get(), AT_SIGNATURE, 0, key.Receive()))
      << std::hex << GetLastError();
  DWORD bits = 0, size = sizeof bits;
  ASSERT_TRUE(CryptGetKeyParam(key.Get(), KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &size, 0));
  EXPECT_EQ(bits, 1024u);

  const Bytes publicBlob = ExportBlob(provider.Get(), key.Get(), PUBLICKEYBLOB);
  ASSERT_EQ(publicBlob.size(), 148u);
  const Provider soft = AcquireSoft();
  const Key softKey = ImportBlob(soft.Get(), publicBlob);
  ASSERT_TRUE(softKey);
  const OpenSslKey peer = OpenSslKey::FromRsaPublicBlob(publicBlob);
  for (const auto& [algorithm, hash] :
       {std::pair{CALG_SHA1, EVP_sha1()}, std::pair{CALG_SHA_256, EVP_sha256()},
        std::pair{CALG_MD5, EVP_md5()}}) {
    const Bytes signature = SignDigest(provider.Get(), algorithm, kMessage, AT_SIGNATURE);
    ASSERT_EQ(signature.size(), 128u) << std::hex << GetLastError();
    EXPECT_TRUE(Verifies(soft.Get(), softKey.Get(), algorithm, kMessage, signature));
    EXPECT_TRUE(Verifies(provider.Get(), key.Get(), algorithm, kMessage, signature));
    EXPECT_TRUE(peer.Verifies(hash, DigestOf(hash, kMessage), Reversed(signature)));
  }

  const TokenSession session(token.slot());
  const std::string id("signer2", 8);  // With its NUL.
  EXPECT_EQ(session.Find(Attributes(CKO_PUBLIC_KEY).Text(CKA_ID, id)).size(), 1u);
  // The provider's login is the token's.
  EXPECT_EQ(session.Find(Attributes(CKO_PRIVATE_KEY).Text(CKA_ID, id)).size(), 1u);
}

TEST_F(Signatures, WithAKeyMadeThroughPkcs11) {
  const Identity identity = token.AddIdentity({.commonName = "Holder", .modulusBits = 1024});
  const Provider provider = Acquire(FullName(identity.containerName).c_str(), CRYPT_SILENT);
  ASSERT_TRUE(provider) << std::hex << GetLastError();

  DWORD size = 0;
  HashObject hash;
  ASSERT_TRUE(CryptCreateHash(provider.Get(), CALG_SHA_256, 0, 0, hash.Receive()));
  ASSERT_TRUE(CryptHashData(hash.Get(), kMessage.data(), kMessage.size(), 0));
  // Asking for the size needs no login.
  ASSERT_TRUE(CryptSignHashA(hash.Get(), AT_KEYEXCHANGE, nullptr, 0, nullptr, &size));
  EXPECT_EQ(size, 128u);
  Bytes signature(size);
  EXPECT_FALSE(CryptSignHashA(hash.Get(), AT_KEYEXCHANGE, nullptr, 0, signature.data(), &size));
  EXPECT_LAST_ERROR(NTE_SILENT_CONTEXT);

  LogIn(provider.Get());
  const Provider soft = AcquireSoft();
  const Key softKey = SoftKeyOf(soft.Get(), identity.certificateDer);
  signature = SignDigest(provider.Get(), CALG_SHA_256, kMessage, AT_KEYEXCHANGE);
  EXPECT_TRUE(Verifies(soft.Get(), softKey.Get(), CALG_SHA_256, kMessage, signature));

  Key userKey;
  ASSERT_TRUE(CryptGetUserKey(provider.Get(), AT_KEYEXCHANGE, userKey.Receive()));
  DWORD length = 0;
  ASSERT_TRUE(CryptGetKeyParam(userKey.Get(), KP_CERTIFICATE, nullptr, &length, 0));
  Bytes certificate(length);
  ASSERT_TRUE(CryptGetKeyParam(userKey.Get(), KP_CERTIFICATE, certificate.data(), &length, 0));
  EXPECT_EQ(certificate, identity.certificateDer);
}

TEST_F(Signatures, AskTheHolderForThePinOnce) {
  const Identity identity = token.AddIdentity({.commonName = "Asked", .modulusBits = 1024});
  token.AcceptUserPin();
  const std::string name = FullName(identity.containerName);
  // An application's thread signs twice, in two contexts; the library's dialog asks for the PIN.
  DialogRun<std::vector<Bytes>> signing([&] {
    std::vector<Bytes> signatures;
    for (int context = 0; context < 2; ++context) {
      const Provider provider = Acquire(name.c_str());
      signatures.push_back(SignDigest(provider.Get(), CALG_SHA_256, kMessage, AT_KEYEXCHANGE));
      signatures.push_back(SignDigest(provider.Get(), CALG_SHA_256, kMessage, AT_KEYEXCHANGE));
    }
    return signatures;
  });
  const WindowDriver dialog =
      WindowDriver::Await({.title = kLoginTitle, .processId = GetCurrentProcessId()});
  dialog.Control(kPinField).Type(L"12345678");
  dialog.Control(kLoginButton).Click();
  // No second dialog comes: the signatures end by themselves.
  const std::vector<Bytes> signatures = signing.Get();
  const Provider soft = AcquireSoft();
  const Key softKey = SoftKeyOf(soft.Get(), identity.certificateDer);
  for (const Bytes& signature : signatures) {
    EXPECT_TRUE(Verifies(soft.Get(), softKey.Get(), CALG_SHA_256, kMessage, signature));
  }
  EXPECT_EQ(token.card().UserTriesLeft(), 3);
}

// The dialog tells the holder that the token has gone, and so does the call.
TEST_F(Signatures, ATokenPulledWhileThePinIsAskedForIsToldAsRemoved) {
  const Identity identity = token.AddIdentity({.commonName = "Pulled", .modulusBits = 1024});
  token.AcceptUserPin();
  const Provider provider = Acquire(FullName(identity.containerName).c_str());
  DialogRun<std::pair<Bytes, DWORD>> signing([&] {
    Bytes signature = SignDigest(provider.Get(), CALG_SHA_256, kMessage, AT_KEYEXCHANGE);
    return std::pair(std::move(signature), GetLastError());
  });
  const WindowDriver dialog =
      WindowDriver::Await({.title = kLoginTitle, .processId = GetCurrentProcessId()});
  dialog.Control(kPinField).Type(L"12345678");
  // The dialog holds the slot's lock, so that only the slot list may be asked meanwhile.
  token.reader().Remove();
  ASSERT_TRUE(WaitUntil([&] { return std::ranges::count(SlotsWithToken(), token.slot()) == 0; }));
  dialog.Control(kLoginButton).Click();
  const WindowDriver box =
      WindowDriver::Await({.title = kMessageTitle, .processId = GetCurrentProcessId()});
  EXPECT_THAT(box.Texts(), testing::Contains(L"The token has been removed!"));
  box.Control(IDOK).Click();
  const auto [signature, error] = signing.Get();
  EXPECT_TRUE(signature.empty());
  EXPECT_EQ(error, static_cast<DWORD>(SCARD_W_REMOVED_CARD));
  token.Insert();
}

TEST_F(Signatures, WithoutTheHashIdentifierSignTheDigestAlone) {
  const Provider provider = NewContainer("bare");
  Key key;
  ASSERT_TRUE(CryptGenKey(provider.Get(), AT_KEYEXCHANGE, 0, key.Receive()));
  const OpenSslKey peer =
      OpenSslKey::FromRsaPublicBlob(ExportBlob(provider.Get(), key.Get(), PUBLICKEYBLOB));
  HashObject hash;
  ASSERT_TRUE(CryptCreateHash(provider.Get(), CALG_SHA1, 0, 0, hash.Receive()));
  ASSERT_TRUE(CryptHashData(hash.Get(), kMessage.data(), kMessage.size(), 0));
  Bytes signature(128);
  DWORD size = signature.size();
  ASSERT_TRUE(CryptSignHashA(hash.Get(), AT_KEYEXCHANGE, nullptr, CRYPT_NOHASHOID, signature.data(),
                             &size));
  EXPECT_TRUE(peer.Verifies(nullptr, DigestOf(EVP_sha1(), kMessage), Reversed(signature)));
  // The value is final once read.
  EXPECT_FALSE(CryptHashData(hash.Get(), kMessage.data(), kMessage.size(), 0));
  EXPECT_LAST_ERROR(NTE_BAD_HASH_STATE);
}

}  // namespace
}  // namespace zorv::test
