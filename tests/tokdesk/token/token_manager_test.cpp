/*
 * Checks how the token manager follows slots: the monitor's reports on inserted and removed
 * tokens, and the session of a registered token. Monitor tests enumerate the slots first, start
 * the monitor with a recorder, change the reader or the service, and compare the whole list of
 * events.
 */
#include "tokdesk/token/token_manager.h"

#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tests/support/token_fixture.h"
#include "tokdesk/common/token_library.h"

namespace zorv::tokdesk {
namespace {

using test::TestToken;
using test::TokenSetup;

using Event = std::pair<char, CK_SLOT_ID>;  // '+' inserted, '-' removed

class RecordedEvents : public TokenEvents {
 public:
  void OnTokenInserted(CK_SLOT_ID slot) override { Add({'+', slot}); }
  void OnTokenRemoved(CK_SLOT_ID slot) override { Add({'-', slot}); }

  // Waits for that many events, and gives all that there are.
  std::vector<Event> Await(size_t count) const {
    // On a timeout the test fails here but still gets the events so far. Callers compare the full
    // list, so an event too many fails as well.
    EXPECT_TRUE(test::WaitUntil([&] { return Copy().size() >= count; }));
    return Copy();
  }

 private:
  void Add(Event event) {
    // The monitor may report from its own thread while the test reads, so both sides take the
    // lock.
    const std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<Event> Copy() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

class TokenMonitorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(desk::CTokenLibrary::Instance().Bind()); }

  const TestToken alpha_{TokenSetup{.label = "Alpha"}};
  CTokenManager manager_;
  // Destroyed before manager_, so a test that starts the monitor has to stop it before it ends.
  RecordedEvents events_;
};

TEST_F(TokenMonitorTest, AReplayedInsertionIsDroppedAndAQuickSwapIsARemovalThenAnInsertion) {
  ASSERT_TRUE(manager_.EnumerateSlots());
  EXPECT_EQ(manager_.Slots(), std::vector{alpha_.slot()});
  EXPECT_EQ(manager_.CurrentSlot(), alpha_.slot());
  ASSERT_TRUE(manager_.StartMonitor(events_));

  TestToken gamma(TokenSetup{.label = "Gamma"});
  gamma.Remove();
  // Nothing removes alpha's card by name; the changed card alone has to give '-' and then '+' for
  // the same slot.
  alpha_.reader().Insert(gamma.card());
  EXPECT_EQ(events_.Await(2), (std::vector<Event>{{'-', alpha_.slot()}, {'+', alpha_.slot()}}));
  manager_.StopMonitor();
}

TEST_F(TokenMonitorTest, AfterAServiceFailureEveryTokenIsRemoved) {
  ASSERT_TRUE(manager_.EnumerateSlots());
  ASSERT_TRUE(manager_.StartMonitor(events_));
  test::StopSmartCardService();
  EXPECT_EQ(events_.Await(1), (std::vector<Event>{{'-', alpha_.slot()}}));
  test::StartSmartCardService();
  manager_.StopMonitor();
}

TEST_F(TokenMonitorTest, ARegisteredTokenHasASessionUntilItIsRemoved) {
  manager_.AddToken(alpha_.slot());
  CSlotToken* token = manager_.FindToken(alpha_.slot());
  ASSERT_TRUE(token);
  EXPECT_TRUE(token->HasSession());
  EXPECT_EQ(token->Login(CKU_USER, "12345678"), CKR_OK);
  manager_.RemoveToken(alpha_.slot());
  EXPECT_TRUE(manager_.IsEmpty());
  // The session, and with it the login, has ended.
  CK_SESSION_INFO info = {};
  // PKCS #11 shares the login among all sessions of a program on one token. Had the manager's
  // session stayed open, this new one would be logged in too instead of public.
  const test::TokenSession other(alpha_.slot());
  ASSERT_EQ(test::P11().C_GetSessionInfo(other, &info), CKR_OK);
  EXPECT_EQ(info.state, CKS_RW_PUBLIC_SESSION);
}

}  // namespace
}  // namespace zorv::tokdesk
