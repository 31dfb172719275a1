#include <thread>

#include "tests/csp/csp_test.h"

namespace zorv::test {
namespace {

const Bytes kMessage = Hex("736861726564");

class ContainerKeys : public CspTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(provider);
    ASSERT_TRUE(CryptGenKey(provider.Get(), AT_KEYEXCHANGE, 0, key.Receive()));
  }

  OpenSslKey PublicKey() const {
    return OpenSslKey::FromRsaPublicBlob(ExportBlob(provider.Get(), key.Get(), PUBLICKEYBLOB));
  }

  Bytes StoredCertificate() const {
    DWORD size = 0;
    if (!CryptGetKeyParam(key.Get(), KP_CERTIFICATE, nullptr, &size, 0)) return {};
    Bytes der(size);
    if (!CryptGetKeyParam(key.Get(), KP_CERTIFICATE, der.data(), &size, 0)) return {};
    return der;
  }

  BOOL SetCertificate(ByteView der) const {
    return CryptSetKeyParam(key.Get(), KP_CERTIFICATE, der.data(), 0);
  }

  const Provider provider = NewContainer("holder");
  Key key;
};

TEST_F(ContainerKeys, TakeOnlyTheirOwnCertificateAndKeepTheOldOneWhenTheCardFails) {
  EXPECT_FALSE(SetCertificate(OpenSslKey::NewRsa().Certificate("Stranger")));
  EXPECT_LAST_ERROR(NTE_BAD_KEY);
  EXPECT_TRUE(StoredCertificate().empty());
  EXPECT_LAST_ERROR(NTE_BAD_TYPE);

  const Bytes first = PublicKey().Certificate("First");
  ASSERT_TRUE(SetCertificate(first)) << std::hex << GetLastError();
  EXPECT_EQ(StoredCertificate(), first);
  const TokenSession session(token.slot());
  EXPECT_EQ(session.Find(Attributes(CKO_CERTIFICATE).Text(CKA_ID, std::string("holder1", 8))),
            std::vector{session.FindOne(Attributes(CKO_CERTIFICATE))});

  const Bytes second = PublicKey().Certificate("Second");
  int failures = 0;
  for (int skip = 0; skip < 4; ++skip) {
    token.card().Inject({Effect::Status, Hex("6581"), {0xD6}, skip});
    const BOOL stored = SetCertificate(second);
    const DWORD error = GetLastError();
    if (token.card().ClearFaults() == 1) continue;
    if (stored) {
      // Refused once the new certificate was in force: the old one is out of sight for good.
      EXPECT_EQ(StoredCertificate(), second) << skip;
      EXPECT_EQ(session.Find(Attributes(CKO_CERTIFICATE)).size(), 1u) << skip;
      ASSERT_TRUE(SetCertificate(first));
      continue;
    }
    ++failures;
    EXPECT_EQ(error, static_cast<DWORD>(SCARD_E_WRITE_TOO_MANY));
    EXPECT_EQ(StoredCertificate(), first) << skip;
  }
  EXPECT_GT(failures, 0);
  ASSERT_TRUE(SetCertificate(second));
  EXPECT_EQ(StoredCertificate(), second);
  EXPECT_EQ(session.Find(Attributes(CKO_CERTIFICATE)).size(), 1u);
}

// A context without a token logs in on the first token, which the signing threads use meanwhile.
TEST_F(ContainerKeys, ServeThreadsThatShareOneHandleWhileAnotherContextLogsIn) {
  const OpenSslKey peer = PublicKey();
  const Provider verify = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  ASSERT_TRUE(verify);
  const int tries = token.card().UserTriesLeft();
  std::vector<std::thread> threads;
  std::atomic<int> verified = 0, loggedIn = 0;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&] {
      for (int round = 0; round < 10; ++round) {
        const Bytes signature = SignDigest(provider.Get(), CALG_SHA1, kMessage, AT_KEYEXCHANGE);
        if (peer.Verifies(EVP_sha1(), DigestOf(EVP_sha1(), kMessage), Reversed(signature))) {
          ++verified;
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < 10; ++round) {
      if (CryptSetProvParam(verify.Get(), PP_KEYEXCHANGE_PIN,
                            reinterpret_cast<const BYTE*>(kUserPin), 0)) {
        ++loggedIn;
      }
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(verified, 40);
  EXPECT_EQ(loggedIn, 10);
  EXPECT_EQ(token.card().UserTriesLeft(), tries);
}

TEST_F(ContainerKeys, WithALogonCertificateMakeTheDefaultContainer) {
  ASSERT_TRUE(SetCertificate(PublicKey().Certificate("Web", {{"extendedKeyUsage", "serverAuth"}})));
  const Provider logon = NewContainer("logon");
  Key logonKey;
  ASSERT_TRUE(CryptGenKey(logon.Get(), AT_KEYEXCHANGE, 0, logonKey.Receive()));
  const OpenSslKey logonPublic =
      OpenSslKey::FromRsaPublicBlob(ExportBlob(logon.Get(), logonKey.Get(), PUBLICKEYBLOB));
  const Bytes logonCertificate =
      logonPublic.Certificate("Logon", {{"extendedKeyUsage", "1.3.6.1.4.1.311.20.2.2"}});
  ASSERT_TRUE(CryptSetKeyParam(logonKey.Get(), KP_CERTIFICATE, logonCertificate.data(), 0));

  const Provider chosen = Acquire(nullptr);
  ASSERT_TRUE(chosen) << std::hex << GetLastError();
  EXPECT_EQ(GetParam(chosen.Get(), PP_CONTAINER), ToBytes(AsBytes("logon", 6)));

  // The store of the token's certificates names each one's container for this provider.
  const Bytes handle = GetParam(chosen.Get(), PP_USER_CERTSTORE);
  ASSERT_EQ(handle.size(), sizeof(HCERTSTORE));
  HCERTSTORE store;
  memcpy(&store, handle.data(), sizeof store);
  std::vector<std::wstring> containers;
  for (PCCERT_CONTEXT certificate = nullptr;
       (certificate = CertEnumCertificatesInStore(store, certificate));) {
    std::vector<BYTE> info(1024);
    DWORD size = info.size();
    ASSERT_TRUE(CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID,
                                                  info.data(), &size));
    containers.emplace_back(reinterpret_cast<CRYPT_KEY_PROV_INFO*>(info.data())->pwszContainerName);
  }
  CertCloseStore(store, 0);
  EXPECT_THAT(containers, testing::UnorderedElementsAre(L"holder", L"logon"));
}

}  // namespace
}  // namespace zorv::test
