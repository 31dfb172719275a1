#pragma once

#include <gmock/gmock.h>

#include "base/win32_handles.h"
#include "tests/support/ksp_host.h"
#include "tests/support/openssl_key.h"
#include "tests/support/token_fixture.h"

namespace zorv::test {

using Table = KspHost::Table;

#define EXPECT_STATUS(call, expected) EXPECT_EQ(call, static_cast<SECURITY_STATUS>(expected))
#define ASSERT_STATUS(call, expected) ASSERT_EQ(call, static_cast<SECURITY_STATUS>(expected))

// A formatted token with the user logged in for this process, as long as `session` is open.
class KspTest : public testing::Test {
 protected:
  void LogOut() { session.reset(); }
  // The token's objects of that class, through PKCS#11.
  size_t CountObjects(CK_OBJECT_CLASS objectClass) const {
    const TokenSession reader(token.slot(), CKF_SERIAL_SESSION);
    return reader.Find(Attributes(objectClass)).size();
  }

  void SetUp() override {
    session.emplace(token.slot());
    ASSERT_EQ(session->Login(), CKR_OK);
  }

  TestToken token;
  std::optional<TokenSession> session;
  KspHost host;
};

}  // namespace zorv::test
