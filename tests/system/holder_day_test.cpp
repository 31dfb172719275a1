#include <gtest/gtest.h>

#include "base/text.h"
#include "settings.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/ksp_host.h"
#include "tests/support/minidriver_host.h"
#include "tests/support/openssl_key.h"
#include "tests/tokdesk/app/token_manager_app.h"

namespace zorv::test {
namespace {

using tokdesk::TokenManagerApp;

constexpr char kContainer[] = "holder";
constexpr char kHolderName[] = "Day Holder";
// Chosen at the first prompt, and again after the unblock.
constexpr char kHolderPin[] = "24681357";
constexpr char kLaterPin[] = "97531864";
// The certificate authority's number for the holder's certificate, big-endian.
const Bytes kCertificateSerial = Hex("5E0001");
const Bytes kLetter = ToBytes(AsBytes(std::string_view("Signed four ways on one day.")));

// Answers the tray program's prompt, and changes the user PIN in the dialog that follows.
testing::AssertionResult ChangesPinAtPrompt(std::string_view oldPin, std::string_view newPin) {
  const WindowDriver dialog = AcceptPinPrompt();
  const std::vector<std::wstring> said =
      SubmitPinChange(dialog, Utf8ToWide(oldPin), Utf8ToWide(newPin));
  if (!Contains(said, L"Change User PIN Successfully")) {
    testing::AssertionResult failure = testing::AssertionFailure() << "the tray program said";
    for (const std::wstring& text : said) failure << " \"" << WideToUtf8(text) << '"';
    return failure;
  }
  dialog.AwaitClosed();
  return testing::AssertionSuccess();
}

// The tray program runs from the start and the stand-in service answers it over https; the
// token arrives blank.
class HolderDay : public testing::Test, public TrayService {
 protected:
  HolderDay() {
    UseEndpoint("trusted");
    token.Remove();
    tray.emplace();
  }

  // Waits until the tray program has seen the token go, for it takes a token that comes back
  // within one look for one that never left.
  void Pull() {
    token.Remove();
    if (!area.AwaitBalloon(L"Token has been removed", ++removals))
      throw std::runtime_error("the tray program did not see the token go");
  }

  void Reinsert() {
    Pull();
    token.Insert();
  }

  // Generates an exchange key through CryptoAPI in a container of its own, as an enrolment would,
  // and stores the certificate that the authority issues for it in the key's place.
  Bytes Enrol() const {
    // The login belongs to the token, so a context without a container can give it.
    const Provider login = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
    if (!login || !CryptSetProvParam(login.Get(), PP_KEYEXCHANGE_PIN,
                                     reinterpret_cast<const BYTE*>(kHolderPin), 0)) {
      throw std::runtime_error("CryptoAPI took no PIN: " + std::to_string(GetLastError()));
    }
    const Provider container = Acquire(ContainerPath().c_str(), CRYPT_NEWKEYSET);
    Key key;
    if (!container || !CryptGenKey(container.Get(), AT_KEYEXCHANGE, 2048 << 16, key.Receive())) {
      throw std::runtime_error("CryptoAPI made no key: " + std::to_string(GetLastError()));
    }
    const OpenSslKey holder =
        OpenSslKey::FromRsaPublicBlob(ExportBlob(container.Get(), key.Get(), PUBLICKEYBLOB));
    const Bytes der = holder.Certificate(kHolderName, {}, kCertificateSerial);
    if (!CryptSetKeyParam(key.Get(), KP_CERTIFICATE, der.data(), 0))
      throw std::runtime_error("the key took no certificate: " + std::to_string(GetLastError()));
    return der;
  }

  std::string ContainerPath() const {
    return "\\\\.\\" + token.reader().Name() + "\\" + kContainer;
  }

  // The big-endian signature of the letter's SHA-256 hash through each of the library's four
  // interfaces. The key storage provider signs under the PKCS#11 session's login, which belongs
  // to the token; the others give the PIN themselves.
  std::vector<std::pair<std::string, Bytes>> SignaturesOfTheLetter(ByteView certificate) const {
    const TokenSession session(token.slot());
    Require(session.Login(kHolderPin));
    const Bytes fromPkcs11 =
        session.Sign({CKM_SHA256_RSA_PKCS}, session.FindOne(Attributes(CKO_PRIVATE_KEY)), kLetter);
    const Bytes digest = DigestOf(EVP_sha256(), kLetter);
    return {{"PKCS#11", fromPkcs11},
            {"CryptoAPI", SignThroughStore(certificate, kHolderPin, kLetter)},
            {"minidriver", MinidriverSignature(digest)},
            {"key storage provider", KspSignature(digest)}};
  }

  Bytes MinidriverSignature(ByteView digest) const {
    MinidriverHost card(token.reader().WideName());
    if (card.Acquire() != 0 || card.LogIn(kHolderPin) != 0) return {};
    const std::optional<BYTE> index = card.FindContainer(Utf8ToWide(kContainer));
    if (!index) return {};
    return card.Sign(*index, AT_KEYEXCHANGE, CALG_SHA_256, digest).bytes;
  }

  static Bytes KspSignature(ByteView digest) {
    KspHost host;
    const NCRYPT_KEY_HANDLE key = host.OpenKey(Utf8ToWide(kContainer).c_str());
    if (!key) return {};
    Bytes signature = host.Sign(key, L"SHA256", digest);
    std::ignore = host.Call(&KspHost::Table::FreeKey, key);  // the signature is what counts
    return signature;
  }

  // Before the tray program, whose balloons it hears.
  const NotificationArea area;
  TestToken token{std::nullopt};  // factory-fresh
  std::optional<TrayProgram> tray;
  size_t removals = 0;
};

TEST_F(HolderDay, FromABlankTokenToAPulledOne) {
  token.Insert();
  Require(FormatToken(token.slot(), {.label = "Holder"}));
  const std::string serial = TokenSerial(token.Info());
  EXPECT_TRUE(area.AwaitBalloon(L"Token is initialized successfully!"));
  // The tray program met the token either blank, when it could not read it, or formatted, when it
  // asked for a new PIN; only an insertion brings the prompt, so the token goes in again, once any
  // earlier prompt has gone with it.
  Pull();
  ASSERT_TRUE(AwaitNoMessageBox());
  const size_t announced = area.CountBalloons(L"Token has been inserted");
  token.Insert();
  EXPECT_TRUE(area.AwaitBalloon(L"Token has been inserted", announced + 1));
  EXPECT_TRUE(ChangesPinAtPrompt(kUserPin, kHolderPin));
  EXPECT_FALSE(token.Info().flags & CKF_USER_PIN_TO_BE_CHANGED);
  EXPECT_TRUE(service.Calls("getStatusMethod").empty()) << "a token without certificates";

  const Bytes certificate = Enrol();
  const TokenManagerApp manager;
  Reinsert();
  ASSERT_TRUE(WaitUntil([&] { return IsPersonal(certificate); }));
  const StoreEntry entry = *FindEntry(L"MY", certificate);
  EXPECT_EQ(entry.provider, Utf8ToWide(kProviderName));
  EXPECT_EQ(entry.container, Utf8ToWide(ContainerPath()));
  EXPECT_EQ(entry.keySpec, static_cast<DWORD>(AT_KEYEXCHANGE));
  manager.AwaitTokens({L"Holder"});
  const WindowDriver list = manager.OpenCertificateList(Utf8ToWide(kHolderPin));
  manager.Window().Screenshot("system_certificate_list");
  const std::filesystem::path exported = std::filesystem::temp_directory_path() / "holder.cer";
  manager.ExportCertificate(list, exported);
  EXPECT_EQ(ReadWholeFile(exported), certificate);

  const OpenSslKey holder = OpenSslKey::FromCertificate(certificate);
  for (const auto& [route, signature] : SignaturesOfTheLetter(certificate)) {
    EXPECT_TRUE(holder.Verifies(EVP_sha256(), DigestOf(EVP_sha256(), kLetter), signature)) << route;
  }

  service.AnswerStatus({"IsBlock"});
  Reinsert();
  const ServiceRequest blocked = AwaitReport(1);
  EXPECT_EQ(blocked.Field("tokenSN"), serial);
  EXPECT_EQ(blocked.Field("IsBlock"), "0");
  EXPECT_EQ(token.card().UserTriesLeft(), 0);
  EXPECT_TRUE(token.Info().flags & CKF_USER_PIN_LOCKED);
  EXPECT_EQ(TokenSession(token.slot()).Login(kHolderPin), CKR_PIN_LOCKED);

  service.AnswerStatus({"IsUnBlock"});
  service.AnswerUnblock("pin", kSoPin);
  Reinsert();
  const ServiceRequest unblocked = AwaitReport(2);
  EXPECT_EQ(unblocked.Field("IsUnBlock"), "0");
  // The unblock leaves the default PIN, which the holder is asked to change at once.
  EXPECT_TRUE(ChangesPinAtPrompt(settings::kDefaultUserPin, kLaterPin));
  EXPECT_EQ(TokenSession(token.slot()).Login(kLaterPin), CKR_OK);
  EXPECT_EQ(token.card().UserTriesLeft(), 3);
  EXPECT_EQ(token.card().SoTriesLeft(), 3);

  // Every insertion with the certificate asked after it, and about nothing else.
  const std::vector<ServiceRequest> asked = service.Calls("getStatusMethod");
  EXPECT_EQ(asked.size(), 3u);
  for (const ServiceRequest& call : asked) {
    EXPECT_EQ(call.Field("tokenSN"), serial);
    EXPECT_EQ(call.Field("certSNB"), "5E0001");
    EXPECT_EQ(call.Field("subjectName"), kHolderName);
  }

  Pull();
  EXPECT_TRUE(WaitUntil([&] { return !IsPersonal(certificate); }));
  manager.AwaitTokens({L"No Token"});
}

}  // namespace
}  // namespace zorv::test
