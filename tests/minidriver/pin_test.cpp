/*
 * Checks logins, retry counters, unblocking and changes of the user's PIN and the admin's key. The
 * host's calls make the change; the card's own counters and a PKCS #11 login then confirm it from
 * outside. One test runs a second process that is logged in while the PIN changes, and the two
 * keep step through a named signal and the child's exit.
 */
#include "tests/minidriver/minidriver_test.h"
#include "tests/support/child_process.h"

namespace zorv::test {
namespace {

constexpr std::string_view kNewPin = "new-secret";

class Pins : public MinidriverTest {
 protected:
  // A bit mask: 2 for the user, 4 for the admin, 6 for both. An empty answer makes at() throw
  // instead of passing for nobody.
  int Roles() { return Property(L"Authenticated State").bytes.at(0); }

  DWORD Change(PIN_ID by, ByteView secret, PIN_ID target, ByteView fresh) {
    return host.Call(&CARD_DATA::pfnCardChangeAuthenticatorEx, PIN_CHANGE_FLAG_CHANGEPIN, by,
                     secret.data(), secret.size(), target, fresh.data(), fresh.size(), 0, nullptr);
  }

  // Logs the host out first, so that the PIN given here is what decides the result.
  CK_RV Pkcs11Login(std::string_view pin, CK_USER_TYPE type = CKU_USER) {
    LogOut();
    return TokenSession(token.slot()).Login(pin, type);
  }
};

TEST_F(Pins, WrongPinsCountDownAndTheAdminUnblocks) {
  // A value that no counter reaches, so that an untouched variable is noticed.
  DWORD left = 9;
  // PINs of 7 and 13 characters are refused without reaching the card's counter, which still
  // stands at 3 afterwards.
  EXPECT_CARD(host.LogIn("1234567", &left), SCARD_W_WRONG_CHV);
  EXPECT_CARD(host.LogIn("1234567890123", &left), SCARD_W_WRONG_CHV);
  EXPECT_EQ(token.card().UserTriesLeft(), 3);
  for (DWORD expected : {2, 1, 0}) {
    EXPECT_CARD(host.LogIn("not-the-pin", &left),
                expected ? SCARD_W_WRONG_CHV : SCARD_W_CHV_BLOCKED);
    EXPECT_EQ(left, expected);
  }
  // Once the counter is at 0, the right PIN is refused too.
  EXPECT_CARD(host.LogIn(kUserPin), SCARD_W_CHV_BLOCKED);

  const Bytes response = AdminResponse();
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardUnblockPin, L"user", response.data(), response.size(),
                        AsBytes(kNewPin).data(), kNewPin.size(), 0, 1),
              0);
  // Unblocking sets a new PIN and restores the tries, but logs nobody in.
  EXPECT_EQ(Roles(), 0);
  EXPECT_EQ(token.card().UserTriesLeft(), 3);
  EXPECT_EQ(Pkcs11Login(kNewPin), CKR_OK);
}

TEST_F(Pins, RolesLogInAndOut) {
  DWORD left = 9;
  EXPECT_CARD(LogInAdmin(PinKey("not-the-pin"), &left), SCARD_W_WRONG_CHV);
  EXPECT_EQ(left, 2u);
  EXPECT_CARD(LogInAdmin(), 0);
  EXPECT_CARD(host.LogIn(kUserPin), 0);
  EXPECT_EQ(Roles(), 6);
  // The role's name is matched by case, unlike the names of files.
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardDeauthenticate, L"User", 0), SCARD_E_INVALID_PARAMETER);
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardDeauthenticate, L"user", 0), 0);
  EXPECT_EQ(Roles(), 4);
  // The admin alone may not create keys.
  EXPECT_CARD(Generate(0, AT_ECDSA_P256), SCARD_W_SECURITY_VIOLATION);
  LogOut();
  EXPECT_EQ(Roles(), 0);
  // The successful admin login gave back the try lost at the start.
  EXPECT_EQ(token.card().SoTriesLeft(), 3);
}

TEST_F(Pins, AChallengeThatTheCardHasLostCostsNoTry) {
  const Bytes response = AdminResponse();
  token.card().Reset();
  // The reset discarded the challenge, so the call must fail, but not as a wrong key would.
  EXPECT_NE(host.Call(&CARD_DATA::pfnCardAuthenticateChallenge, response.data(), 8, nullptr), 0u);
  EXPECT_EQ(token.card().SoTriesLeft(), 3);
}

CHILD_ROLE(LoggedInBystander) {
  const TokenSession session(WaitForToken(arguments[0]));
  ASSERT_EQ(session.Login(), CKR_OK);
  Signal("ready").Set();
  // The change of PIN in the other process has to end this login; without that the wait fails.
  EXPECT_TRUE(WaitUntil([&] { return session.State() == CKS_RW_PUBLIC_SESSION; }));
  EXPECT_EQ(session.Login(kNewPin), CKR_OK);
}

TEST_F(Pins, TheUserChangesThePinAndOtherProcessesHearOfIt) {
  const Signal ready("ready");
  const auto bystander = ChildProcess::StartRole("LoggedInBystander", {token.reader().Name()});
  ASSERT_TRUE(ready.Wait());
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardChangeAuthenticator, L"user", AsBytes(kUserPin).data(),
                        8, AsBytes(kNewPin).data(), kNewPin.size(), 0, 1, nullptr),
              0);
  // The child ends well only if it lost its login and the new PIN let it in again.
  EXPECT_EQ(bystander.Wait(), 0u);
  // The login is renewed with the new PIN.
  token.card().Reset();
  EXPECT_CARD(Generate(0, AT_ECDSA_P256), 0);
  // Trying the old PIN after the reset would have cost a try.
  EXPECT_EQ(token.card().UserTriesLeft(), 3);
}

TEST_F(Pins, OnlyTheAdminSetsTheAdminKeyAndOnlyToOneThatAnSoCanUse) {
  const Bytes key = PinKey(kNewPin);
  EXPECT_CARD(Change(ROLE_USER, AsBytes(kUserPin), ROLE_ADMIN, key), SCARD_W_SECURITY_VIOLATION);
  // A key of 8 bytes is refused even with a valid response, and the next line shows the old key
  // still in force. Each change fetches a fresh challenge.
  EXPECT_CARD(Change(ROLE_ADMIN, AdminResponse(), ROLE_ADMIN, Bytes(8)), SCARD_E_INVALID_PARAMETER);
  EXPECT_EQ(Pkcs11Login(kSoPin, CKU_SO), CKR_OK);
  EXPECT_CARD(Change(ROLE_ADMIN, AdminResponse(), ROLE_ADMIN, key), 0);
  // The key was derived from kNewPin, so the same PIN now logs the SO in.
  EXPECT_EQ(Pkcs11Login(kNewPin, CKU_SO), CKR_OK);
  EXPECT_EQ(Pkcs11Login(kUserPin), CKR_OK);
}

}  // namespace
}  // namespace zorv::test
