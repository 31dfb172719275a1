#include "base/hex.h"
#include "base/text.h"
#include "tests/csp/csp_test.h"
#include "tests/support/child_process.h"
#include "tests/support/minidriver_host.h"

namespace zorv::test {
namespace {

const Bytes kMessage = Hex("6F6E65206B65792C2074776F20646F6F7273");
constexpr char kCardContainer[] = "from-card";
constexpr char kProviderContainer[] = "from-csp";

// The token as Windows' smart-card stack sees it, beside the provider; the user is logged in.
class MinidriverPeers : public CspTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.Acquire(), 0u);
    ASSERT_EQ(host.LogIn(kUserPin), 0u);
  }

  // Generates an exchange key in the first container and names it, as Windows does on enrolment.
  void GenerateThroughTheMinidriver() {
    ASSERT_EQ(host.Call(&tokmod::CARD_DATA::pfnCardCreateContainer, 0,
                        tokmod::CARD_CREATE_CONTAINER_KEY_GEN, AT_KEYEXCHANGE, 1024, nullptr),
              0u);
    Bytes map = host.ReadFile("mscp", "cmapfile").bytes;
    const std::wstring name = Utf8ToWide(kCardContainer);
    const ByteView field = AsBytes(name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    ASSERT_GE(map.size(), field.size());
    std::ranges::copy(field, map.begin());
    ASSERT_EQ(host.WriteFile("mscp", "cmapfile", map), 0u);
  }

  MinidriverHost host{token.reader().WideName()};
};

// Uses the minidriver's key through the provider, then makes a key of its own.
CHILD_ROLE(CryptoApiApplication) {
  const std::string prefix = "\\\\.\\" + arguments[0] + "\\";
  const Bytes cardBlob = Hex(arguments[1]);
  WaitForToken(arguments[0]);
  const Provider provider = Acquire((prefix + kCardContainer).c_str(), CRYPT_SILENT);
  ASSERT_TRUE(provider) << std::hex << GetLastError();
  ASSERT_TRUE(CryptSetProvParam(provider.Get(), PP_KEYEXCHANGE_PIN,
                                reinterpret_cast<const BYTE*>(kUserPin), 0))
      << std::hex << GetLastError();

  Key key;
  ASSERT_TRUE(CryptGetUserKey(provider.Get(), AT_KEYEXCHANGE, key.Receive()));
  EXPECT_EQ(ExportBlob(provider.Get(), key.Get(), PUBLICKEYBLOB), cardBlob);
  const OpenSslKey cardKey = OpenSslKey::FromRsaPublicBlob(cardBlob);
  const Bytes signature = SignDigest(provider.Get(), CALG_SHA_256, kMessage, AT_KEYEXCHANGE);
  EXPECT_TRUE(
      cardKey.Verifies(EVP_sha256(), DigestOf(EVP_sha256(), kMessage), Reversed(signature)));
  Bytes data = Reversed(cardKey.Encrypt(kMessage));
  DWORD size = data.size();
  ASSERT_TRUE(CryptDecrypt(key.Get(), 0, TRUE, 0, data.data(), &size))
      << std::hex << GetLastError();
  data.resize(size);
  EXPECT_EQ(data, kMessage);

  const Provider created = Acquire((prefix + kProviderContainer).c_str(), CRYPT_NEWKEYSET);
  ASSERT_TRUE(created) << std::hex << GetLastError();
  Key made;
  ASSERT_TRUE(CryptGenKey(created.Get(), AT_SIGNATURE, 0, made.Receive()))
      << std::hex << GetLastError();
}

TEST_F(MinidriverPeers, ShareKeysWithTheProviderInAnotherProcess) {
  GenerateThroughTheMinidriver();
  const std::string cardBlob = BytesToHex(host.PublicKeyBlob(0, AT_KEYEXCHANGE).bytes);
  ASSERT_EQ(
      ChildProcess::StartRole("CryptoApiApplication", {token.reader().Name(), cardBlob}).Wait(),
      0u);

  // The provider's key, as the provider gives it out, signs through the minidriver.
  const std::optional<BYTE> index = host.FindContainer(Utf8ToWide(kProviderContainer));
  ASSERT_TRUE(index);
  const Provider provider = Acquire(FullName(kProviderContainer).c_str(), CRYPT_SILENT);
  ASSERT_TRUE(provider) << std::hex << GetLastError();
  Key key;
  ASSERT_TRUE(CryptGetUserKey(provider.Get(), AT_SIGNATURE, key.Receive()));
  const OpenSslKey made =
      OpenSslKey::FromRsaPublicBlob(ExportBlob(provider.Get(), key.Get(), PUBLICKEYBLOB));
  const OpenSslKey seen =
      OpenSslKey::FromRsaPublicBlob(host.PublicKeyBlob(*index, AT_SIGNATURE).bytes);
  EXPECT_EQ(seen.Number("n"), made.Number("n"));
  const Bytes digest = DigestOf(EVP_sha256(), kMessage);
  EXPECT_TRUE(made.Verifies(EVP_sha256(), digest,
                            host.Sign(*index, AT_SIGNATURE, CALG_SHA_256, digest).bytes));
}

// Windows deletes a container's keys, and its certificate file only if it wants to.
TEST_F(MinidriverPeers, AContainerWhoseKeysTheMinidriverDeletedIsNotListed) {
  GenerateThroughTheMinidriver();
  const auto key = OpenSslKey::FromRsaPublicBlob(host.PublicKeyBlob(0, AT_KEYEXCHANGE).bytes);
  const Bytes certificate = key.Certificate("Ada");
  ASSERT_EQ(host.Call(&tokmod::CARD_DATA::pfnCardCreateFile, "mscp", "kxc00",
                      DWORD(certificate.size()), DWORD(1)),
            0u);
  ASSERT_EQ(host.WriteFile("mscp", "kxc00", certificate), 0u);
  const Provider verify = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  ASSERT_THAT(EnumerateContainers(verify.Get()), testing::ElementsAre(kCardContainer));

  ASSERT_EQ(host.Call(&tokmod::CARD_DATA::pfnCardDeleteContainer, 0, 0), 0u);
  EXPECT_THAT(EnumerateContainers(verify.Get()), testing::IsEmpty());
  EXPECT_FALSE(Acquire(FullName(kCardContainer).c_str(), CRYPT_SILENT));
  EXPECT_LAST_ERROR(NTE_BAD_KEYSET);
  EXPECT_EQ(TokenSession(token.slot()).Find(Attributes(CKO_CERTIFICATE)).size(), 1u);
}

}  // namespace
}  // namespace zorv::test
