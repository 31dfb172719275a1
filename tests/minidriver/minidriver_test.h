#pragma once

#include <gmock/gmock.h>

#include "tests/support/environment.h"
#include "tests/support/minidriver_host.h"
#include "tests/support/openssl_key.h"
#include "tests/support/token_fixture.h"

namespace zorv::test {

using namespace tokmod;

// Windows declares the SCARD_* codes signed.
#define EXPECT_CARD(result, expected) EXPECT_EQ(result, static_cast<DWORD>(expected))
#define ASSERT_CARD(result, expected) ASSERT_EQ(result, static_cast<DWORD>(expected))

// The key by which a host stands for a PIN.
Bytes PinKey(std::string_view pin);

// A formatted token that a host has acquired. Nobody is logged in.
class MinidriverTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_CARD(host.Acquire(), 0); }

  // Fetches a challenge and enciphers it.
  Bytes AdminResponse(ByteView key = PinKey(kSoPin));
  DWORD LogInAdmin(ByteView key = PinKey(kSoPin), DWORD* attemptsLeft = nullptr);
  void LogOut() { ASSERT_CARD(host.Call(&CARD_DATA::pfnCardDeauthenticateEx, 6, 0), 0); }

  CardAnswer Property(const wchar_t* name, DWORD flags = 0, DWORD capacity = 64);
  DWORD Generate(BYTE container, DWORD keySpec, DWORD bits = 1024);
  DWORD Import(BYTE container, DWORD keySpec, ByteView blob);

  // Reconnects the host's handle to a token that was put back, and acquires it anew.
  void Reconnect();
  // Pulls and reinserts the token, acquires it anew and logs the user in.
  void Reinsert();

  TestToken token;
  MinidriverHost host{token.reader().WideName()};
};

}  // namespace zorv::test
