/*
 * Ties a simulated card and reader to the library's view of them. Putting a card in or taking it
 * out returns only once the library's slot list shows the change, so that the next call does not
 * meet the old state. The slot found on insertion is what the other methods work on.
 */
#include "tests/support/token_fixture.h"

#include <gtest/gtest.h>

#include "tests/support/environment.h"

namespace zorv::test {
namespace {

// Nothing while a card has left and its slot does not know yet.
std::optional<std::vector<CK_SLOT_ID>> SlotsOf(const std::string& readerName) {
  InitializeOnce();
  std::vector<CK_SLOT_ID> slots;
  for (const CK_SLOT_ID slot : SlotsWithToken()) {
    CK_SLOT_INFO info;
    if (P11().C_GetSlotInfo(slot, &info) != CKR_OK) return std::nullopt;
    // The field has a fixed size of 64 bytes, so a longer reader name is compared by its first 64
    // only.
    if (FieldText(info.slotDescription) == readerName.substr(0, sizeof info.slotDescription))
      slots.push_back(slot);
  }
  return slots;
}

// An unsettled slot list counts as not empty, so the wait goes on.
bool IsEmpty(const std::string& readerName) {
  const auto slots = SlotsOf(readerName);
  return slots && slots->empty();
}

}  // namespace

CK_SLOT_ID WaitForToken(const std::string& readerName) {
  std::optional<std::vector<CK_SLOT_ID>> slots;
  // Keeps the last list outside the lambda. Success means that it is there and has an entry, as
  // front() below needs.
  if (!WaitUntil([&] { return (slots = SlotsOf(readerName)) && !slots->empty(); })) {
    throw std::runtime_error("the library found no token in " + readerName);
  }
  return slots->front();
}

void WaitForRemoval(const std::string& readerName) {
  if (!WaitUntil([&] { return IsEmpty(readerName); }))
    throw std::runtime_error("the library kept the token of " + readerName);
}

TestToken::TestToken(const std::optional<TokenSetup>& setup, const CardProfile& profile,
                     std::string readerName)
    : userPin_(setup ? setup->userPin : kUserPin), card_(profile), reader_(std::move(readerName)) {
  // Sets `slot_`, which formatting needs. Without a setup the card stays as it was made.
  Insert();
  if (setup) Require(FormatToken(slot_, *setup));
}

// The next test may use the same reader name.
TestToken::~TestToken() {
  try {
    // An exception must not leave a destructor, so a failed removal is reported to the test
    // instead.
    Remove();
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
  }
}

Identity TestToken::AddIdentity(const IdentitySetup& setup) const {
  const TokenSession session(slot_);
  LogIn(session);
  return client::AddIdentity(session, setup);
}

CK_OBJECT_HANDLE TestToken::AddCertificate(ByteView der, const Attributes& more) const {
  const TokenSession session(slot_);
  LogIn(session);
  return client::AddCertificate(session, der, more);
}

void TestToken::AcceptUserPin() const { Require(TokenSession(slot_).SetPin(userPin_, userPin_)); }

void TestToken::Remove() const {
  reader_.Remove();
  WaitForRemoval(reader_.Name());
}

void TestToken::Insert() {
  reader_.Insert(card_);
  // Looked up anew each time, as the token may turn up in another slot.
  slot_ = WaitForToken(reader_.Name());
}

CK_TOKEN_INFO TestToken::Info() const {
  CK_TOKEN_INFO info;
  Require(P11().C_GetTokenInfo(slot_, &info));
  return info;
}

void TestToken::LogIn(const TokenSession& session) const {
  // All sessions of a process with one token share the login. A second login would be refused with
  // CKR_USER_ALREADY_LOGGED_IN.
  if (session.State() != CKS_RW_USER_FUNCTIONS) Require(session.Login(userPin_));
}

}  // namespace zorv::test
