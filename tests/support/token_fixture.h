#pragma once

#include "tests/support/simulator.h"
#include "tools/client/identity.h"

// Tokens for tests that go through the built library, made through its exports alone.
namespace zorv::test {

using namespace client;

// Wait until this process's library has seen a token arrive in that reader, or leave it.
CK_SLOT_ID WaitForToken(const std::string& readerName);
void WaitForRemoval(const std::string& readerName);

// A card in a reader of its own, which this process's library has found. Nobody is logged in.
class TestToken {
 public:
  // Without a setup the card stays factory-fresh. The reader's name is UTF-8; see SimulatedReader.
  explicit TestToken(const std::optional<TokenSetup>& setup = TokenSetup{},
                     const CardProfile& profile = {}, std::string readerName = {});
  ~TestToken();

  const SimulatedCard& card() const { return card_; }
  const SimulatedReader& reader() const { return reader_; }
  CK_SLOT_ID slot() const { return slot_; }

  // Each of these logs in for itself, in a session of its own.
  Identity AddIdentity(const IdentitySetup& setup = {}) const;
  CK_OBJECT_HANDLE AddCertificate(ByteView der, const Attributes& more = {}) const;
  // "Changes" the user PIN to itself, so that the token no longer asks for a change.
  void AcceptUserPin() const;

  // Both wait for the library. A token may come back in another slot.
  void Remove() const;
  void Insert();

  CK_TOKEN_INFO Info() const;

 private:
  void LogIn(const TokenSession& session) const;

  const std::string userPin_;
  const SimulatedCard card_;
  const SimulatedReader reader_;
  CK_SLOT_ID slot_ = 0;
};

}  // namespace zorv::test
