/*
 * Tests how the minidriver acquires, uses and deletes a card context, and the properties read and
 * set through it. A host fills in a CARD_DATA record, acquires a context, and then works through
 * the callbacks that the driver has put into the record. The token's own connection reaches the
 * same simulated card, so the card's command log can show whose handle a command used.
 */
#include "tests/minidriver/minidriver_test.h"

namespace zorv::test {
namespace {

using Context = MinidriverTest;

TEST_F(Context, EachVersionGetsItsCallbacksAndNoMore) {
  for (DWORD version : {4, 5, 6, 7}) {
    MinidriverHost other(token.reader().WideName(), version);
    ASSERT_CARD(other.Acquire(), 0);
    // A host that asks for version 7 is answered with 6, while lower requests are kept.
    EXPECT_EQ(other.data().dwVersion, std::min<DWORD>(version, 6));
    EXPECT_TRUE(other.data().pfnCardConstructDHAgreement);
    if (version >= 5) {
      EXPECT_TRUE(other.data().pfnCardDeriveKey && other.data().pfnCardDestroyDHAgreement);
    }
    if (version >= 6) {
      EXPECT_TRUE(
          other.data().pfnCardGetChallengeEx && other.data().pfnCardAuthenticateEx &&
          other.data().pfnCardChangeAuthenticatorEx && other.data().pfnCardDeauthenticateEx &&
          other.data().pfnCardGetContainerProperty && other.data().pfnCardSetContainerProperty &&
          other.data().pfnCardGetProperty && other.data().pfnCardSetProperty);
    }
    EXPECT_CARD(other.LogIn(kUserPin), 0);
    // The id of a deleted context is used again, and acquiring again keeps it.
    ASSERT_CARD(other.Acquire(), 0);
    // The field holds a small number rather than an address. It is 2 in all four turns, so each
    // context must be gone before the next turn acquires its own.
    EXPECT_EQ(other.data().pvVendorSpecific, reinterpret_cast<void*>(2));
  }
}

TEST_F(Context, BadRecordsAndForeignCardsAreRefused) {
  const struct {
    void (*spoil)(MinidriverHost&);
    LONG result;
  } cases[] = {
      {[](auto& h) { h.data().dwVersion = 3; }, ERROR_REVISION_MISMATCH},
      {[](auto& h) { h.data().pfnCspFree = nullptr; }, SCARD_E_INVALID_PARAMETER},
      {[](auto& h) { h.data().hScard = 0; }, SCARD_E_INVALID_HANDLE},
      {[](auto& h) { h.data().cbAtr = 22; }, SCARD_E_INVALID_PARAMETER},
      {[](auto& h) { h.atr()[11] ^= 1; }, SCARD_E_UNKNOWN_CARD},
      {[](auto& h) { h.atr()[16] ^= 1; }, SCARD_E_UNKNOWN_CARD},
      {[](auto& h) { h.atr()[12] = h.atr()[14] = h.atr()[17] = h.atr()[22] = 0x5A; }, 0},
  };
  // Each case changes a fresh record before acquiring, so one change decides the result. Bytes 11
  // and 16 of the ATR must match, while 12, 14, 17 and 22 may differ.
  for (const auto& [spoil, result] : cases) {
    MinidriverHost other(token.reader().WideName());
    spoil(other);
    EXPECT_CARD(other.Acquire(), result);
    EXPECT_EQ(other.data().pvVendorSpecific != nullptr, result == 0);
  }
  EXPECT_CARD(host.Acquire(1), SCARD_E_INVALID_PARAMETER);
  EXPECT_CARD(host.data().pfnCardDeleteDirectory(nullptr, "x"), SCARD_E_INVALID_PARAMETER);
  EXPECT_CARD(GetLastError(), SCARD_E_INVALID_PARAMETER);
}

TEST_F(Context, CommandsGoOverTheHostsHandleWhichStaysOpen) {
  token.card().ClearLog();
  ASSERT_CARD(host.LogIn(kUserPin), 0);
  ASSERT_CARD(Generate(0, AT_ECDSA_P256), 0);
  token.card().Reset();
  // The reset happens behind the driver's back, and signing must still work without the host
  // logging in again.
  EXPECT_CARD(host.Sign(0, AT_ECDSA_P256, 0, Bytes(32, 1)).result, 0);
  const SCARDHANDLE handle = host.data().hScard;
  EXPECT_THAT(token.card().Log(), testing::Each(testing::Field(&LoggedCommand::handle, handle)));

  ASSERT_CARD(host.Call(&CARD_DATA::pfnCardDeleteContext), 0);
  EXPECT_CARD(host.LogIn(kUserPin), SCARD_E_INVALID_PARAMETER);
  // The handle belongs to the host, so deleting the context must not disconnect it. A transaction
  // on it shows that it still works.
  EXPECT_EQ(SCardBeginTransaction(handle), 0);
  EXPECT_EQ(SCardEndTransaction(handle, SCARD_LEAVE_CARD), 0);
  token.Info();
  // The token's own command went over another handle, which shows that the log does tell handles
  // apart.
  EXPECT_NE(token.card().Log().back().handle, handle);
}

TEST_F(Context, ATokenThatHasGoneIsNotTheOneThatComesNext) {
  token.Remove();
  EXPECT_CARD(host.LogIn(kUserPin), SCARD_E_NO_SMARTCARD);
  token.Insert();
  // The context stays tied to the token that was removed, and inserting one again does not revive
  // it. The host can still delete it.
  EXPECT_CARD(host.ReadFile(nullptr, "cardid").result, SCARD_E_NO_SMARTCARD);
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardDeleteContext), 0);
}

TEST_F(Context, PropertiesHaveTheirValuesAndSizes) {
  const CK_TOKEN_INFO info = token.Info();
  // Numbers are little-endian DWORDs, and structures begin with their version. The first Key Sizes
  // entry reads as 1024 bits at least, 1024 by default and 2048 at most, in steps of 1024.
  // Algorithm names are UTF-16 strings, each ended by a zero, with one more zero to close the
  // list.
  const struct {
    const wchar_t* name;
    DWORD flags;
    Bytes value;
  } cases[] = {
      {L"Free Space", 0, Hex("01000000 FFFFFFFF FFFFFFFF FFFFFFFF")},
      {L"Capabilities", 0, Hex("01000000 01000000 01000000")},
      {L"Key Sizes", AT_SIGNATURE, Hex("01000000 00040000 00040000 00080000 00040000")},
      {L"Key Sizes", 6, Hex("01000000 00010000 00010000 00010000 01000000")},
      {L"Cache Mode", 0, Hex("03000000")},
      {L"Card Identifier", 0, Concat({token.card().Serial(), Hex("AC63FDC2F5569473")})},
      {L"Card Serial Number", 0, ToBytes(info.serialNumber)},
      {L"PIN Information", 2,
       Hex("06000000 02000000 04000000 04000000 00000000 06000000 00000000 00000000 00000000")},
      {L"PIN List", 0, Hex("06000000")},
      {L"Algorithms", 1, Hex("0000 0000")},
      {L"Algorithms", 2, Hex("5200 5300 4100 0000 0000")},
      {L"Padding Schemes", 2, Hex("02000000")},
  };
  for (const auto& [name, flags, value] : cases) {
    EXPECT_EQ(Property(name, flags).bytes, value) << name;
    // One byte too few fails, but the needed size still comes back, so a host can ask again with
    // enough room.
    const CardAnswer tooShort = Property(name, flags, value.size() - 1);
    EXPECT_CARD(tooShort.result, ERROR_INSUFFICIENT_BUFFER) << name;
    EXPECT_EQ(tooShort.bytes.size(), value.size()) << name;
  }
  EXPECT_CARD(Property(L"Key Sizes", 4).result, SCARD_E_UNSUPPORTED_FEATURE);
  EXPECT_CARD(Property(L"PIN List", 1).result, SCARD_E_INVALID_PARAMETER);
  // Property names are matched with their case.
  EXPECT_CARD(Property(L"pin list").result, SCARD_E_UNSUPPORTED_FEATURE);
}

TEST_F(Context, OnlyTheAdminSetsTheCardIdOrMakesAContextReadOnly) {
  const Bytes id(16, 7), on = Hex("01000000");
  const auto set = [&](const wchar_t* name, ByteView value) {
    return host.Call(&CARD_DATA::pfnCardSetProperty, name, value.data(), value.size(), 0);
  };
  ASSERT_CARD(host.LogIn(kUserPin), 0);
  EXPECT_CARD(set(L"Card Identifier", id), SCARD_W_SECURITY_VIOLATION);
  EXPECT_CARD(set(L"Read Only Mode", on), SCARD_W_SECURITY_VIOLATION);
  // Cache Mode can be read but not set, which is reported as unsupported, while a name that is not
  // known is an invalid parameter.
  EXPECT_CARD(set(L"Cache Mode", on), SCARD_E_UNSUPPORTED_FEATURE);
  EXPECT_CARD(set(L"Unheard Of", on), SCARD_E_INVALID_PARAMETER);

  ASSERT_CARD(LogInAdmin(), 0);
  EXPECT_CARD(set(L"Card Identifier", id), 0);
  EXPECT_CARD(set(L"Read Only Mode", on), 0);
  EXPECT_EQ(Property(L"Card Identifier").bytes, id);
  // The last number falls from 1 to 0 because the context no longer offers key generation. From
  // here on even the admin's writes are refused.
  EXPECT_EQ(Property(L"Capabilities").bytes, Hex("01000000 01000000 00000000"));
  EXPECT_CARD(host.WriteFile(nullptr, "cardid", id), SCARD_E_UNSUPPORTED_FEATURE);
  EXPECT_CARD(Generate(0, AT_SIGNATURE), SCARD_E_UNSUPPORTED_FEATURE);
}

}  // namespace
}  // namespace zorv::test
