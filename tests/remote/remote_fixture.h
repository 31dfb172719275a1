#pragma once

#include <gtest/gtest.h>

#include "base/registry_key.h"
#include "tests/regdesk/tray_fixture.h"
#include "tests/remote/key_relay_service.h"
#include "tests/support/token_fixture.h"
#include "tests/support/window_driver.h"

// The installed tray program, a simulated token and the stand-in service, met from outside.
namespace zorv::test {

// The token's serial number as the tray program sends it, with its blank padding.
std::string TokenSerial(const CK_TOKEN_INFO& info);

// The prompt that follows the remote check of a token whose user PIN is to be changed, answered
// No. Its coming shows that the check is over.
void AwaitPinPromptAndDecline();

// The stand-in service, whose root the installation trusts, and the tray program's endpoint at
// one of its listeners: "http" until told otherwise.
class TrayService {
 public:
  TrayService();

  void UseEndpoint(const std::string& listener);

  // The report of the `count`th exchange.
  ServiceRequest AwaitReport(
      size_t count, std::chrono::milliseconds deadline = KeyRelayService::kServiceDeadline);

  KeyRelayService service;
  const RegistryKey product;
};

// A formatted token with a key and its certificate, out of its reader, and the tray program's
// endpoint at the stand-in service. The tray program is not running yet.
class RemoteTest : public testing::Test, public TrayService {
 protected:
  RemoteTest();
  ~RemoteTest() override;

  // Pulls the token and waits until the tray program has seen it go, for it takes a token that
  // comes back within one look for one that never left.
  void PullToken();

  TestToken token;
  const Identity identity;
  const std::string serial;
};

}  // namespace zorv::test
