/*
 * Tests the smart card service around the card: status changes, resets and removals, transactions
 * between processes, and a stop and restart. The fixture puts a card into a reader, and the tests
 * open their own clients on it. Where a second process is needed, the test program starts itself
 * again in one of the child roles below, and the "ready" signal tells the parent when to go on.
 */
#include <future>

#include "base/text.h"
#include "tests/simulator/pcsc_client.h"
#include "tests/support/child_process.h"
#include "tests/support/simulator.h"

namespace zorv::test {
namespace {

constexpr int kTurns = 50;

// Waits for a change, and takes the new state as known.
LONG NextState(const PcscClient& client, SCARD_READERSTATEW& state, DWORD timeoutMs = INFINITE) {
  const LONG result = SCardGetStatusChangeW(client.context.Get(), timeoutMs, &state, 1);
  // A zeroed state means that nothing is known yet, so its first call returns at once; after this
  // copy, the next call waits for a difference.
  state.dwCurrentState = state.dwEventState;
  return result;
}

void TakeTurns(const std::wstring& reader) {
  PcscClient client(reader);
  for (int turn = 0; turn < kTurns; ++turn) {
    ASSERT_EQ(SCardBeginTransaction(client.card), SCARD_S_SUCCESS);
    client.Send("00CA018100");
    client.Send("00CA018200");
    ASSERT_EQ(SCardEndTransaction(client.card, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
  }
}

CHILD_ROLE(TakeTurns) {
  // Signals before connecting, so that the parent's turns can overlap with these.
  Signal("ready").Set();
  TakeTurns(Utf8ToWide(arguments[0]));
}

CHILD_ROLE(HoldTransaction) {
  const PcscClient client(Utf8ToWide(arguments[0]));
  SCardBeginTransaction(client.card);
  // Signals only once the transaction has begun, so the parent's command is sure to meet it. The
  // role never returns; the parent has to kill it.
  Signal("ready").Set();
  Sleep(INFINITE);
}

class SimulatedServiceTest : public testing::Test {
 protected:
  SimulatedServiceTest() { reader_.Insert(card_); }

  SimulatedCard card_{{.channel = Channel::None}};
  SimulatedReader reader_;
  const std::wstring name_ = reader_.WideName();
  // Exists before a child starts, so the child's Signal of the same name opens this event and a
  // Set that comes before the Wait is kept.
  const Signal ready_{"ready"};
};

TEST_F(SimulatedServiceTest, StatusChangesShowCardsAndReadersComingAndGoing) {
  const PcscClient client;
  SCARD_READERSTATEW state{.szReader = name_.c_str()}, pnp{.szReader = LR"(\\?PnP?\Notification)"};
  ASSERT_EQ(NextState(client, state), SCARD_S_SUCCESS);
  EXPECT_TRUE(state.dwEventState & SCARD_STATE_PRESENT);
  EXPECT_EQ(state.cbAtr, 23u);
  EXPECT_EQ(NextState(client, state, 0), SCARD_E_TIMEOUT);

  const DWORD events = HIWORD(state.dwEventState);
  reader_.Insert(SimulatedCard());
  ASSERT_EQ(NextState(client, state), SCARD_S_SUCCESS);
  // The high word counts card events: replacing a card is a removal and an insertion, hence 2.
  EXPECT_EQ(HIWORD(state.dwEventState), events + 2);

  auto removal = std::async(std::launch::async, [&] { return NextState(client, state); });
  reader_.Remove();
  EXPECT_EQ(removal.get(), SCARD_S_SUCCESS);
  EXPECT_TRUE(state.dwEventState & SCARD_STATE_EMPTY);

  ASSERT_EQ(NextState(client, pnp), SCARD_S_SUCCESS);
  EXPECT_EQ(NextState(client, pnp, 0), SCARD_E_TIMEOUT);
  reader_.Unplug();
  EXPECT_EQ(NextState(client, pnp, 0), SCARD_S_SUCCESS);
  DWORD size;
  EXPECT_EQ(SCardListReadersA(client.context.Get(), nullptr, nullptr, &size),
            SCARD_E_NO_READERS_AVAILABLE);

  auto cancelled = std::async(std::launch::async, [&] { return NextState(client, pnp); });
  // A cancel that comes before the other thread is waiting has no effect, so it is repeated until
  // the wait ends.
  ASSERT_TRUE(WaitUntil([&] {
    SCardCancel(client.context.Get());
    return cancelled.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  EXPECT_EQ(cancelled.get(), SCARD_E_CANCELLED);
}

TEST_F(SimulatedServiceTest, EachHandleIsToldOfAResetAndOfARemoval) {
  PcscClient first(name_), second(name_);
  card_.Reset();
  for (PcscClient* client : {&first, &second}) {
    EXPECT_EQ(SCardBeginTransaction(client->card), SCARD_W_RESET_CARD);
    EXPECT_EQ(client->Reconnect(), SCARD_S_SUCCESS);
    EXPECT_EQ(client->Send("00CA018400"), "019000");
  }
  reader_.Insert(SimulatedCard());
  // The handle belongs to the card that was taken out, so the new card in the same reader does not
  // revive it.
  EXPECT_EQ(SCardBeginTransaction(first.card), SCARD_W_REMOVED_CARD);
}

TEST_F(SimulatedServiceTest, TwoProcessesTakeTurnsUnderTransactions) {
  const ChildProcess other = ChildProcess::StartRole("TakeTurns", {reader_.Name()});
  ASSERT_TRUE(ready_.Wait());
  TakeTurns(name_);
  ASSERT_EQ(other.Wait(), 0u);

  const std::vector<LoggedCommand> log = card_.Log();
  ASSERT_EQ(log.size(), 4u * kTurns);
  // Two processes with 50 turns of two commands make 200 entries. A command that slipped into the
  // other's transaction would leave a pair with different handles.
  for (size_t i = 0; i < log.size(); i += 2) EXPECT_EQ(log[i].handle, log[i + 1].handle);
}

TEST_F(SimulatedServiceTest, ATransactionEndsWithItsProcess) {
  ChildProcess other = ChildProcess::StartRole("HoldTransaction", {reader_.Name()});
  ASSERT_TRUE(ready_.Wait());
  PcscClient client(name_);
  auto answer = std::async(std::launch::async, [&] { return client.Send("00CA018400"); });
  // Still no answer after 300 ms shows that the command is held back by the other process's
  // transaction.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  other.Kill();
  EXPECT_EQ(answer.get(), "019000");
}

TEST_F(SimulatedServiceTest, StoppingTheServiceEndsItsContextsAndClearsTheStartedEvent) {
  const PcscClient client(name_);
  const HANDLE started = SCardAccessStartedEvent();
  const auto isStarted = [&] { return WaitForSingleObject(started, 0) == WAIT_OBJECT_0; };
  EXPECT_TRUE(isStarted());

  StopSmartCardService();
  EXPECT_TRUE(WaitUntil([&] { return !isStarted(); }));
  SCARDCONTEXT context;
  EXPECT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context),
            SCARD_E_NO_SERVICE);

  StartSmartCardService();
  EXPECT_TRUE(WaitUntil(isStarted));
  // The restart does not bring old handles back; only a new context works again.
  EXPECT_EQ(SCardBeginTransaction(client.card), SCARD_E_SERVICE_STOPPED);
  EXPECT_EQ(PcscClient(name_).Send("00CA018400"), "019000");
}

}  // namespace
}  // namespace zorv::test
