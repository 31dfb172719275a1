#include "base/hex.h"
#include "tests/ksp/ksp_test.h"
#include "tests/support/environment.h"

namespace zorv::test {
namespace {

using KeyHandles = KspTest;

const Bytes kP256 = Hex("06082A8648CE3D030107");

std::vector<std::wstring> EnumeratedNames(KspHost& host) {
  std::vector<std::wstring> names;
  void* state = nullptr;
  for (NCryptKeyName* name = nullptr;
       host.Call(&Table::EnumKeys, static_cast<LPCWSTR>(nullptr), &name, &state, DWORD(0)) == 0;) {
    names.emplace_back(name->pszName);
  }
  return names;
}

TEST_F(KeyHandles, KeysMadeElsewhereAreListedBesideAnEcPair) {
  const Identity identity = token.AddIdentity({.commonName = "Elsewhere", .modulusBits = 1024});
  (void)session->GenerateKeyPair(CKM_EC_KEY_PAIR_GEN,
                                 Attributes().True({CKA_TOKEN}).Value(CKA_EC_PARAMS, kP256),
                                 Attributes().True({CKA_TOKEN, CKA_PRIVATE, CKA_SIGN}));
  const std::wstring name(identity.containerName.begin(), identity.containerName.end());
  EXPECT_THAT(EnumeratedNames(host), testing::ElementsAre(name));
  const NCRYPT_KEY_HANDLE key = host.OpenKey(name.c_str());
  ASSERT_NE(key, 0u) << std::hex << host.status;
  EXPECT_EQ(host.OpenKey(name.c_str()), key);
  const Bytes message = Hex("0102030405");
  EXPECT_EQ(host.Crypt(false, key, host.Crypt(true, key, message)), message);

  void* foreign = &host;
  NCryptKeyName* record = nullptr;
  EXPECT_STATUS(
      host.Call(&Table::EnumKeys, static_cast<LPCWSTR>(nullptr), &record, &foreign, DWORD(0)),
      NTE_INVALID_PARAMETER);
}

TEST_F(KeyHandles, AHandleWhoseKeyHasGoneIsInvalid) {
  const NCRYPT_KEY_HANDLE key = host.CreateKey(L"short-lived");
  ASSERT_NE(key, 0u) << std::hex << host.status;
  for (const CK_OBJECT_CLASS keyClass : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
    const CK_OBJECT_HANDLE object =
        session->FindOne(Attributes(keyClass).Value(CKA_ID, AsBytes("short-lived1", 13)));
    ASSERT_EQ(P11().C_DestroyObject(*session, object), CKR_OK);
  }
  EXPECT_TRUE(host.Sign(key, L"SHA1", Bytes(20)).empty());
  EXPECT_STATUS(host.status, NTE_INVALID_HANDLE);
}

TEST_F(KeyHandles, FreeingAProviderDeletesOnlyTheEphemeralKeysItMade) {
  const NCRYPT_KEY_HANDLE ephemeral = host.CreateKey(nullptr);
  ASSERT_NE(ephemeral, 0u) << std::hex << host.status;
  {
    KspHost other;
    // Without a name the only container's key is the one opened: the unnamed one.
    ASSERT_NE(other.ImportKey(L"CAPIPUBLICBLOB", OpenSslKey::NewRsa().RsaPublicBlob(CALG_RSA_KEYX)),
              0u);
    const NCRYPT_KEY_HANDLE opened = other.OpenKey(L"");
    ASSERT_NE(opened, 0u) << std::hex << other.status;
    EXPECT_STATUS(other.Call(&Table::FreeKey, opened), 0);
  }
  EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY), 1u);
  EXPECT_EQ(host.Sign(ephemeral, L"SHA1", Bytes(20)).size(), 128u);
  EXPECT_STATUS(host.Call(&Table::FreeKey, ephemeral), 0);
  EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY), 0u);
}

TEST_F(KeyHandles, LongNamesMatchOnWhatTheCardKeeps) {
  const std::wstring name(45, L'n');
  const NCRYPT_KEY_HANDLE key = host.CreateKey(name.c_str());
  ASSERT_NE(key, 0u) << std::hex << host.status;
  EXPECT_STATUS(host.Call(&Table::FreeKey, key), 0);
  EXPECT_EQ(host.OpenKey(name.c_str()), key) << std::hex << host.status;
  EXPECT_EQ(host.CreateKey(name.c_str()), 0u);
  EXPECT_STATUS(host.status, NTE_EXISTS);
}

TEST_F(KeyHandles, SilentCallsFailInsteadOfAskingForThePin) {
  LogOut();
  EXPECT_EQ(host.CreateKey(L"quiet", AT_KEYEXCHANGE, 1024, NCRYPT_SILENT_FLAG), 0u);
  EXPECT_STATUS(host.status, NTE_SILENT_CONTEXT);
  EXPECT_EQ(CountObjects(CKO_PRIVATE_KEY), 0u);
}

TEST_F(KeyHandles, AKeysCertificateIsWrittenAndAnotherKeysRefused) {
  const OpenSslKey holder = OpenSslKey::NewRsa(), stranger = OpenSslKey::NewRsa();
  const NCRYPT_KEY_HANDLE key =
      host.ImportKey(L"CAPIPRIVATEBLOB", holder.RsaPrivateBlob(CALG_RSA_KEYX), L"holder");
  ASSERT_NE(key, 0u) << std::hex << host.status;
  const auto write = [&](Bytes certificate) {
    return host.Call(&Table::SetKeyProperty, key, L"SmartCardKeyCertificate", certificate.data(),
                     DWORD(certificate.size()), DWORD(0));
  };
  const Bytes first = holder.Certificate("Holder");
  EXPECT_STATUS(write(first), 0);
  EXPECT_STATUS(write(stranger.Certificate("Stranger")), NTE_BAD_DATA);
  EXPECT_STATUS(write(Bytes(first.begin(), first.end() - 1)), NTE_FAIL);
  LogOut();  // The dialog that would ask is cancelled.
  EXPECT_STATUS(write(holder.Certificate("Renewed")), NTE_FAIL);

  const TokenSession reader(token.slot(), CKF_SERIAL_SESSION);
  const auto certificates = reader.Find(Attributes(CKO_CERTIFICATE));
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(reader.Get(certificates[0], CKA_VALUE), first);
  EXPECT_EQ(reader.Get(certificates[0], CKA_ID), ToBytes(AsBytes("holder1", 8)));
}

}  // namespace
}  // namespace zorv::test
