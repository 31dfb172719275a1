#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/openssl_key.h"
#include "tests/support/token_fixture.h"

// The changes to a token that a holder or an application makes, each as a step that can be cut.
namespace zorv::test {

// What a call answered, in its interface's terms.
struct Outcome {
  enum class Api { Pkcs11, CryptoApi, Minidriver, KeyStorage };

  Api api;
  uint32_t code;  // 0 for success

  bool ok() const { return code == 0; }
  std::string Text() const;
  // Whether the code hides a card that went away or failed behind a fault of the caller's own.
  bool Misleading() const;
};

Outcome Pkcs11Outcome(CK_RV result);

// The token as the process that runs an operation finds it.
struct Target {
  CK_SLOT_ID slot;
  std::string readerName;  // UTF-8
  std::string userPin;     // the one in force
};

// The step that writes, with what it needs already in hand (sessions, handles, logins).
using Step = std::function<Outcome()>;

struct Operation {
  std::string name;
  // Logs in, finds what the step works on and returns it; nothing here is interrupted.
  std::function<Step(const Target&)> prepare;
  // The user PIN once the step succeeded; empty when it leaves the PIN alone.
  std::string userPinAfter;
  // What the step makes differs from run to run, such as a generated key or a container's name.
  bool freshContent = false;
  // Once it succeeded, a second run has nothing left to work on (a deletion).
  bool onceOnly = false;
  // It formats the token anew, which leaves the user a PIN that nobody knows unless it sets one.
  bool formats = false;
  // It runs on a card that was never formatted, instead of the prepared one.
  bool startsBlank = false;
  // Its preparation blocks the user PIN, which the step is to give back.
  bool startsBlocked = false;
};

const Operation& FindOperation(const std::string& name);

// The prepared card's content, which the operations above expect. The user PIN is kUserPin and
// accepted, and nobody is logged in afterwards.
void Prepare(const TestToken& token);

// The RSA key that the import operations bring in, which Prepare makes for every process.
OpenSslKey ImportedKey();

// Bytes that differ from one seed to the next.
Bytes Pattern(size_t size, uint8_t seed);

}  // namespace zorv::test
