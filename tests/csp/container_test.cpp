#include <regex>

#include "tests/csp/csp_test.h"
#include "tests/support/library_dialogs.h"

namespace zorv::test {
namespace {

using Containers = CspTest;

std::string ContainerOf(HCRYPTPROV provider) {
  const Bytes name = GetParam(provider, PP_CONTAINER);
  return name.empty() ? "" : std::string(AsText(name).substr(0, name.size() - 1));
}

TEST_F(Containers, AreCreatedListedOpenedAndDeleted) {
  ASSERT_TRUE(NewContainer("first"));
  ASSERT_TRUE(NewContainer("second"));
  EXPECT_FALSE(Acquire(FullName("first").c_str(), CRYPT_NEWKEYSET));
  EXPECT_LAST_ERROR(NTE_EXISTS);

  const Provider generated = Acquire(FullName("").c_str(), CRYPT_NEWKEYSET);
  ASSERT_TRUE(generated) << std::hex << GetLastError();
  const std::string guid = ContainerOf(generated.Get());
  EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")))
      << guid;

  const Provider opened = Acquire("second");
  ASSERT_TRUE(opened) << std::hex << GetLastError();
  EXPECT_EQ(ContainerOf(opened.Get()), "second");
  EXPECT_THAT(EnumerateContainers(opened.Get()),
              testing::UnorderedElementsAre("first", "second", guid));
  DWORD size = 0;
  EXPECT_TRUE(CryptGetProvParam(opened.Get(), PP_ENUMCONTAINERS, nullptr, &size, CRYPT_FIRST));
  EXPECT_EQ(size, 261u);

  HCRYPTPROV deleted = 0;
  ASSERT_TRUE(
      CryptAcquireContextA(&deleted, "first", kProviderName, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  EXPECT_FALSE(Acquire("first"));
  EXPECT_LAST_ERROR(NTE_BAD_KEYSET);
  EXPECT_FALSE(
      CryptAcquireContextA(&deleted, "first", kProviderName, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  EXPECT_LAST_ERROR(NTE_BAD_KEYSET);
  EXPECT_THAT(EnumerateContainers(opened.Get()), testing::UnorderedElementsAre("second", guid));
}

TEST_F(Containers, NamesAreCheckedBeforeTheToken) {
  const Provider verify = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  LogIn(verify.Get());
  EXPECT_TRUE(Acquire(std::string(259, 'n').c_str(), CRYPT_NEWKEYSET));
  EXPECT_FALSE(Acquire(std::string(260, 'n').c_str(), CRYPT_NEWKEYSET));
  EXPECT_LAST_ERROR(NTE_BAD_FLAGS);
  EXPECT_FALSE(Acquire(FullName(std::string(260, 'n')).c_str(), CRYPT_NEWKEYSET));
  EXPECT_LAST_ERROR(NTE_BAD_FLAGS);
  EXPECT_FALSE(Acquire("\\\\.\\no such reader\\c", CRYPT_VERIFYCONTEXT | CRYPT_SILENT));
}

TEST_F(Containers, SilentContextsNeedAnEarlierLogin) {
  // A context that may show no dialog cannot ask for the PIN.
  EXPECT_FALSE(Acquire("quiet", CRYPT_NEWKEYSET | CRYPT_SILENT));
  EXPECT_LAST_ERROR(NTE_SILENT_CONTEXT);
  // Any other asks for the PIN, and a cancelled dialog fails the acquire.
  const auto [asked, error] =
      CancelDialogOf({.title = kLoginTitle}, [] { return Acquire("asked", CRYPT_NEWKEYSET); });
  EXPECT_FALSE(asked);
  EXPECT_EQ(error, static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER));

  const Provider verify = Acquire(nullptr, CRYPT_VERIFYCONTEXT);
  const int tries = token.card().UserTriesLeft();
  EXPECT_FALSE(CryptSetProvParam(verify.Get(), PP_KEYEXCHANGE_PIN,
                                 reinterpret_cast<const BYTE*>("wrong-pin"), 0));
  EXPECT_LAST_ERROR(SCARD_W_WRONG_CHV);
  EXPECT_EQ(token.card().UserTriesLeft(), tries - 1);
  LogIn(verify.Get());
  EXPECT_TRUE(Acquire("quiet", CRYPT_NEWKEYSET | CRYPT_SILENT)) << std::hex << GetLastError();
  // Logging out is a null PIN.
  ASSERT_TRUE(CryptSetProvParam(verify.Get(), PP_KEYEXCHANGE_PIN, nullptr, 0));
  EXPECT_FALSE(Acquire("later", CRYPT_NEWKEYSET | CRYPT_SILENT));
  EXPECT_LAST_ERROR(NTE_SILENT_CONTEXT);
}

TEST_F(Containers, AContainerThatWentIsNotConfusedWithItsSuccessor) {
  const Provider gone = NewContainer("gone");
  Key goneKey, successorKey;
  ASSERT_TRUE(CryptGenKey(gone.Get(), AT_KEYEXCHANGE, 0, goneKey.Receive()));
  HCRYPTPROV deleted = 0;
  ASSERT_TRUE(
      CryptAcquireContextA(&deleted, "gone", kProviderName, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  // The successor takes the first free place, which the deleted container had.
  const Provider successor = NewContainer("successor");
  ASSERT_TRUE(CryptGenKey(successor.Get(), AT_KEYEXCHANGE, 0, successorKey.Receive()));
  const Bytes message = Hex("00");
  const Bytes signature = SignDigest(successor.Get(), CALG_SHA1, message, AT_KEYEXCHANGE);
  ASSERT_FALSE(signature.empty());

  HCRYPTKEY key = 0;
  EXPECT_FALSE(CryptGetUserKey(gone.Get(), AT_KEYEXCHANGE, &key));
  EXPECT_LAST_ERROR(NTE_BAD_KEYSET);
  EXPECT_TRUE(SignDigest(gone.Get(), CALG_SHA1, message, AT_KEYEXCHANGE).empty());
  EXPECT_LAST_ERROR(NTE_BAD_KEYSET);
  EXPECT_TRUE(ExportBlob(gone.Get(), goneKey.Get(), PUBLICKEYBLOB).empty());
  EXPECT_FALSE(Verifies(gone.Get(), goneKey.Get(), CALG_SHA1, message, signature));
  EXPECT_TRUE(Verifies(successor.Get(), successorKey.Get(), CALG_SHA1, message, signature));
}

TEST_F(Containers, AmongSeveralTokensTheOneThatHoldsTheContainerIsTaken) {
  const TestToken second;
  const TokenSession firstLogin(token.slot()), secondLogin(second.slot());
  ASSERT_EQ(firstLogin.Login(), CKR_OK);
  ASSERT_EQ(secondLogin.Login(), CKR_OK);
  const auto create = [](const std::string& reader, const char* container) {
    const std::string name = "\\\\.\\" + reader + "\\" + container;
    return Acquire(name.c_str(), CRYPT_NEWKEYSET | CRYPT_SILENT);
  };
  ASSERT_TRUE(create(token.reader().Name(), "here"));
  ASSERT_TRUE(create(token.reader().Name(), "both"));
  ASSERT_TRUE(create(second.reader().Name(), "both"));

  const Provider found = Acquire("here", CRYPT_SILENT);
  ASSERT_TRUE(found) << std::hex << GetLastError();
  Key key;
  ASSERT_TRUE(CryptGenKey(found.Get(), AT_SIGNATURE, 0, key.Receive()));
  EXPECT_EQ(TokenSession(token.slot()).Find(Attributes(CKO_PUBLIC_KEY)).size(), 1u);
  EXPECT_TRUE(TokenSession(second.slot()).Find(Attributes(CKO_PUBLIC_KEY)).empty());
  // A silent context cannot ask which token is meant.
  for (const char* ambiguous : {"both", "nowhere", static_cast<const char*>(nullptr)}) {
    EXPECT_FALSE(Acquire(ambiguous, CRYPT_SILENT)) << (ambiguous ? ambiguous : "no name");
    EXPECT_LAST_ERROR(NTE_FAIL);
  }
  // Any other asks the user, whose cancel fails the binding like a missing token.
  const auto [chosen, error] =
      CancelDialogOf({.title = kSelectTitle}, [] { return Acquire("both"); });
  EXPECT_FALSE(chosen);
  EXPECT_EQ(error, static_cast<DWORD>(NTE_FAIL));
}

// Whatever a call was doing when its token went, it hears that there is no card; a PIN that the
// card refused stays refused.
TEST_F(Containers, ACallWhoseTokenGoesHearsThatThereIsNoCard) {
  const Identity identity = token.AddIdentity({.commonName = "Leaving", .modulusBits = 1024});
  token.AcceptUserPin();
  const std::string name = FullName(identity.containerName);
  const auto logIn = [&](const char* pin) {
    return [&, pin]() -> DWORD {
      const Provider provider = Acquire(name.c_str(), CRYPT_SILENT);
      if (!provider) return GetLastError();
      const auto* text = reinterpret_cast<const BYTE*>(pin);
      return CryptSetProvParam(provider.Get(), PP_KEYEXCHANGE_PIN, text, 0) ? 0 : GetLastError();
    };
  };
  constexpr uint8_t kExternalAuthenticate = 0x82, kGetChallenge = 0x84;
  const struct {
    const char* name;
    std::function<DWORD()> call;
    HRESULT answer;
    Fault pull;
    HRESULT answerWhenPulled;
  } calls[] = {
      {"PIN",
       logIn(kUserPin),
       S_OK,
       {.effect = Effect::Remove, .match = {kExternalAuthenticate}},
       SCARD_E_NO_SMARTCARD},
      // Pulled right after the card refused it.
      {"wrong PIN",
       logIn("not the PIN"),
       SCARD_W_WRONG_CHV,
       {.effect = Effect::Remove, .match = {kGetChallenge}, .skip = 1},
       SCARD_W_WRONG_CHV},
  };
  for (const auto& [what, call, answer, pull, answerWhenPulled] : calls) {
    SCOPED_TRACE(what);
    ASSERT_EQ(call(), static_cast<DWORD>(answer));
    token.card().Inject(pull);
    EXPECT_EQ(call(), static_cast<DWORD>(answerWhenPulled));
    EXPECT_EQ(token.card().ClearFaults(), 0);
    WaitForRemoval(token.reader().Name());
    token.Insert();
  }
  EXPECT_EQ(token.card().UserTriesLeft(), 1);
}

TEST_F(Containers, AReleaseSucceedsAfterTheTokenHasGone) {
  HCRYPTPROV provider = 0;
  const Provider created = NewContainer("left");
  ASSERT_TRUE(CryptAcquireContextA(&provider, "left", kProviderName, PROV_RSA_FULL, 0));
  HCRYPTHASH hash = 0;
  ASSERT_TRUE(CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash));
  token.Remove();
  EXPECT_TRUE(CryptReleaseContext(provider, 0)) << std::hex << GetLastError();
  token.Insert();
}

}  // namespace
}  // namespace zorv::test
