#include "base/text.h"
#include "tests/regdesk/tray_fixture.h"
#include "tests/support/minidriver_host.h"
#include "tests/support/openssl_key.h"

namespace zorv::test {
namespace {

const Bytes kLetter = ToBytes(AsBytes(std::string_view("Signed through the certificate store.")));

std::wstring ContainerPath(const TestToken& token, const Identity& identity) {
  return LR"(\\.\)" + token.reader().WideName() + L'\\' + Utf8ToWide(identity.containerName);
}

bool OpenSslVerifies(ByteView der, ByteView signature) {
  return OpenSslKey::FromCertificate(der).Verifies(EVP_sha256(), DigestOf(EVP_sha256(), kLetter),
                                                   signature);
}

TEST(Registration, FollowsTheTokenSoThatAnotherProgramCanSign) {
  TestToken token;
  const Identity identity = AddReadyIdentity(token, "Road Holder");
  token.Remove();
  TrayProgram tray;
  EXPECT_FALSE(IsPersonal(identity.certificateDer));

  token.Insert();
  ASSERT_TRUE(WaitUntil([&] { return IsPersonal(identity.certificateDer); }));
  const StoreEntry entry = *FindEntry(L"MY", identity.certificateDer);
  EXPECT_EQ(entry.provider, Utf8ToWide(kProviderName));
  EXPECT_EQ(entry.container, ContainerPath(token, identity));
  EXPECT_EQ(entry.keySpec, static_cast<DWORD>(AT_KEYEXCHANGE));
  const Bytes signature = SignThroughStore(identity.certificateDer, kUserPin, kLetter);
  ASSERT_FALSE(signature.empty()) << std::hex << GetLastError();
  EXPECT_TRUE(OpenSslVerifies(identity.certificateDer, signature));

  token.Remove();
  EXPECT_TRUE(WaitUntil([&] { return !IsPersonal(identity.certificateDer); }));
}

// The key spec under which the tray program registers a pair's certificate is the one under which
// CryptoAPI and the minidriver find its key, whatever the templates left to their defaults.
TEST(Registration, NamesTheKeySpecThatHoldsThePair) {
  const struct {
    IdentitySetup setup;
    DWORD keySpec;
  } pairs[] = {
      {{.commonName = "Exchange Holder", .modulusBits = 1024}, AT_KEYEXCHANGE},
      {{.commonName = "Signing Holder", .modulusBits = 1024, .mayDecrypt = false}, AT_SIGNATURE},
      // The public key encrypts by default, which makes an exchange pair of it.
      {{.commonName = "Default Holder",
        .modulusBits = 1024,
        .mayDecrypt = false,
        .namesEncrypt = false},
       AT_KEYEXCHANGE},
  };
  TestToken token;
  std::vector<Identity> identities;
  for (const auto& [setup, keySpec] : pairs) identities.push_back(token.AddIdentity(setup));
  token.AcceptUserPin();
  TrayProgram tray;

  MinidriverHost host(token.reader().WideName());
  ASSERT_EQ(host.Acquire(), 0u);
  for (size_t index = 0; index < std::size(pairs); ++index) {
    const Identity& identity = identities[index];
    const DWORD keySpec = pairs[index].keySpec, otherSpec = AT_KEYEXCHANGE + AT_SIGNATURE - keySpec;
    SCOPED_TRACE(pairs[index].setup.commonName);
    ASSERT_TRUE(WaitUntil([&] { return IsPersonal(identity.certificateDer); }));
    EXPECT_EQ(FindEntry(L"MY", identity.certificateDer)->keySpec, keySpec);
    EXPECT_TRUE(OpenSslVerifies(identity.certificateDer,
                                SignThroughStore(identity.certificateDer, kUserPin, kLetter)))
        << std::hex << GetLastError();

    const std::optional<BYTE> container = host.FindContainer(Utf8ToWide(identity.containerName));
    ASSERT_TRUE(container);
    const Bytes blob = host.PublicKeyBlob(*container, keySpec).bytes;
    ASSERT_FALSE(blob.empty());
    EXPECT_EQ(OpenSslKey::FromRsaPublicBlob(blob).Number("n"),
              OpenSslKey::FromCertificate(identity.certificateDer).Number("n"));
    EXPECT_TRUE(host.PublicKeyBlob(*container, otherSpec).bytes.empty());
  }
}

TEST(Registration, NamesAReaderWhoseNameIsNotAscii) {
  // The library gives the reader's name in UTF-8.
  TestToken token(TokenSetup{}, {}, "Lecteur de carte \u00e0 puce");
  const Identity identity = AddReadyIdentity(token, "Accented Holder");
  TrayProgram tray;
  ASSERT_TRUE(WaitUntil([&] { return IsPersonal(identity.certificateDer); }));
  EXPECT_EQ(FindEntry(L"MY", identity.certificateDer)->container, ContainerPath(token, identity));
  EXPECT_TRUE(OpenSslVerifies(identity.certificateDer,
                              SignThroughStore(identity.certificateDer, kUserPin, kLetter)));
}

TEST(Registration, SkipsACertificateThatCannotBeRead) {
  TestToken token;
  token.AcceptUserPin();
  const OpenSslKey key = OpenSslKey::NewRsa();
  // Its value may not leave the token, so nobody can read it; it is found before the other one.
  token.AddCertificate(key.Certificate("Unreadable"), Attributes().Bool(CKA_EXTRACTABLE, false));
  const Bytes readable = key.Certificate("Readable");
  token.AddCertificate(readable);

  TrayProgram tray;
  EXPECT_TRUE(WaitUntil([&] { return FindEntry(L"ADDRESSBOOK", readable).has_value(); }));
}

TEST(Registration, AfterAQuickSwapHoldsOnlyTheSecondToken) {
  TestToken first;
  const Identity firstIdentity = AddReadyIdentity(first, "First Holder");
  TestToken second;
  const Identity secondIdentity = AddReadyIdentity(second, "Second Holder");
  second.reader().Remove();
  TrayProgram tray;
  ASSERT_TRUE(WaitUntil([&] { return IsPersonal(firstIdentity.certificateDer); }));

  first.reader().Insert(second.card());
  EXPECT_TRUE(WaitUntil([&] {
    return IsPersonal(secondIdentity.certificateDer) && !IsPersonal(firstIdentity.certificateDer);
  }));
  // Each card back in its own reader, for the fixtures to remove.
  first.reader().Insert(first.card());
  second.reader().Insert(second.card());
}

TEST(Registration, PutsCertificatesWithoutAKeyInTheStoreOfTheirKind) {
  const OpenSslKey key = OpenSslKey::NewRsa();
  const struct {
    Bytes der;
    const wchar_t* store;
  } certificates[] = {
      {key.Certificate("Own Root", {}, {}, &key), L"Root"},
      {key.Certificate("Authority", {{"basicConstraints", "critical,CA:TRUE"}}), L"CA"},
      {key.Certificate("Leaf Signer",
                       {{"basicConstraints", "CA:FALSE"}, {"keyUsage", "keyCertSign"}}),
       L"ADDRESSBOOK"},
      {key.Certificate("Certificate Signer", {{"keyUsage", "keyCertSign"}}), L"CA"},
      {key.Certificate("List Signer", {{"keyUsage", "cRLSign"}}), L"CA"},
      {key.Certificate("Correspondent", {{"keyUsage", "digitalSignature"}}), L"ADDRESSBOOK"},
      {key.Certificate("Plain"), L"ADDRESSBOOK"},
  };
  TestToken token;
  token.AcceptUserPin();
  for (const auto& [der, store] : certificates) token.AddCertificate(der);

  TrayProgram tray;
  for (const auto& [der, store] : certificates) {
    EXPECT_TRUE(WaitUntil([&] { return FindEntry(store, der).has_value(); })) << store;
    for (const wchar_t* other : {L"MY", L"Root", L"CA", L"ADDRESSBOOK"}) {
      EXPECT_EQ(FindEntry(other, der).has_value(), other == std::wstring_view(store)) << other;
    }
  }
  // They stay after the token has gone.
  token.Remove();
  tray.Close();
  for (const auto& [der, store] : certificates) EXPECT_TRUE(FindEntry(store, der)) << store;
  token.Insert();
}

}  // namespace
}  // namespace zorv::test
