#include <future>
#include <thread>

#include "tests/core/slot_fixture.h"
#include "tests/support/environment.h"
#include "tokmod/core/platform/process_mutex.h"

namespace zorv::test {
namespace {

using enum SlotEventType;
using testing::ElementsAre;
using Kind = SlotEventQueueSet::Kind;

std::vector<SlotEvent> Drain(const std::function<CK_RV(SlotEvent&)>& next) {
  std::vector<SlotEvent> events;
  for (SlotEvent event; next(event) != CKR_NO_EVENT;) events.push_back(event);
  return events;
}

std::vector<SlotEvent> Drain(SlotEventQueueSet& set) {
  return Drain([&](SlotEvent& event) { return set.Wait(false, event); });
}

std::vector<SlotEvent> ExtendedEvents() {
  return Drain([slots = Slots()](SlotEvent& e) { return slots->WaitForSlotEventEx(false, e); });
}

// A thread that has its queue, and then blocks.
std::future<CK_RV> BlockedWaiter(SlotEventQueueSet& set) {
  std::promise<void> hasQueue;
  auto ready = hasQueue.get_future();
  auto result = std::async(std::launch::async, [&set, hasQueue = std::move(hasQueue)]() mutable {
    SlotEvent event;
    EXPECT_EQ(set.Wait(false, event), CKR_NO_EVENT);
    hasQueue.set_value();
    return set.Wait(true, event);
  });
  ready.wait();
  return result;
}

TEST(SlotEvents, TheStandardWaitKeepsEachSlotsLatestChange) {
  SlotEventQueueSet set(Kind::kCoalescing);
  const SlotEvent posted[] = {
      {1, TokenInserted}, {2, TokenInserted}, {2, PinChanged}, {1, TokenRemoved}};
  for (const SlotEvent& event : posted) set.Post(event);
  EXPECT_THAT(Drain(set), ElementsAre(posted[3], posted[1]));
}

TEST(SlotEvents, TheExtendedWaitKeepsTheLastFortySinceTheFirstWait) {
  SlotEventQueueSet set(Kind::kCapped);
  set.Post({1, TokenInserted});
  EXPECT_THAT(Drain(set), testing::IsEmpty());
  for (uint32_t i = 0; i < 45; ++i) set.Post({1, ObjectCreated, i});
  const auto events = Drain(set);
  ASSERT_EQ(events.size(), 40u);
  EXPECT_EQ(events.front().value, 5u);
}

TEST(SlotEvents, EveryWaiterIsWokenByAnEventOrByCancelling) {
  SlotEventQueueSet set(Kind::kCapped);
  auto first = BlockedWaiter(set), second = BlockedWaiter(set);
  set.Post({1, TokenInserted});
  EXPECT_EQ(first.get(), CKR_OK);
  EXPECT_EQ(second.get(), CKR_OK);

  Drain(set);
  auto third = BlockedWaiter(set);
  set.CancelAll();
  SlotEvent event;
  EXPECT_EQ(third.get(), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(set.Wait(false, event), CKR_CRYPTOKI_NOT_INITIALIZED);
  // So is a thread that comes to wait only now, as one can that C_Finalize overtook.
  auto newcomer = std::async(std::launch::async, [&set] {
    SlotEvent first;
    return set.Wait(true, first);
  });
  const bool refused = newcomer.wait_for(kDeadline) == std::future_status::ready;
  if (!refused) set.Post({1, TokenInserted});  // Lets it go.
  EXPECT_TRUE(refused);
  EXPECT_EQ(newcomer.get(), CKR_CRYPTOKI_NOT_INITIALIZED);
  set.ResumeAll();
  EXPECT_EQ(set.Wait(false, event), CKR_NO_EVENT);
}

TEST(SlotEvents, SessionsThatHaveEndedAreDroppedButNeverTheCallers) {
  TerminalSessionRegistry registry([] { return std::optional(std::vector<DWORD>{1}); });
  const auto get = [&](TerminalSessionRegistry::SessionId session) -> std::weak_ptr<void> {
    return registry.Get(session, SessionSingleton::kP11Env, [] { return std::make_shared<int>(); });
  };
  const auto unknown = get(std::nullopt), listed = get(1), unlisted = get(2);
  EXPECT_NE(listed.lock(), unlisted.lock());
  EXPECT_EQ(get(2).lock(), unlisted.lock());
  EXPECT_EQ(get(1).lock(), listed.lock());
  EXPECT_TRUE(unlisted.expired());
  EXPECT_FALSE(unknown.expired());
}

TEST(SlotLife, TokensTakeTheLowestEmptySlotUntilTheServiceStops) {
  auto other = std::async(std::launch::async, Slots);
  const auto slots = Slots();
  EXPECT_EQ(other.get(), slots);
  EXPECT_THAT(slots->FindSlots(), ElementsAre(1));
  EXPECT_EQ(LockedSlot(slots->GetSlot(1))->RefreshObjects(), CKR_TOKEN_NOT_PRESENT);
  ExtendedEvents();
  const auto next = [&](CK_RV expected = CKR_OK) {
    SlotEvent event;
    EXPECT_EQ(slots->WaitForSlotEventEx(true, event), expected);
    return event;
  };

  const SimulatedReader a, b, c;
  c.Insert(SimulatedCard({.atr = Hex("3B00")}));
  a.Insert(SimulatedCard());
  EXPECT_EQ(next(), (SlotEvent{1, TokenInserted}));
  b.Insert(SimulatedCard());
  EXPECT_EQ(next(), (SlotEvent{2, TokenInserted}));
  const SlotPtr departed = slots->GetSlot(1);
  a.Unplug();
  EXPECT_EQ(next(), (SlotEvent{1, TokenRemoved}));
  EXPECT_EQ(LockedSlot(departed).Result(), CKR_TOKEN_NOT_PRESENT);
  c.Insert(SimulatedCard());
  EXPECT_EQ(next(), (SlotEvent{1, TokenInserted}));

  StopSmartCardService();
  EXPECT_EQ(next(), (SlotEvent{1, TokenRemoved}));
  EXPECT_EQ(next(), (SlotEvent{2, TokenRemoved}));
  EXPECT_EQ(next(CKR_GENERAL_ERROR), (SlotEvent{0, AllTokensRemoved}));
  StartSmartCardService();
  EXPECT_TRUE(AwaitToken(b.WideName())->HasToken());
}

using ReaderLock = SlotTest;

// The thread that holds the reader counts how often it took it: the nested locks of a refresh and
// of each command keep the reader from everyone else until the outermost unlock.
TEST_F(ReaderLock, NestedLocksHoldTheReaderUntilTheOutermostUnlock) {
  const auto othersMayTake = [&] {
    bool taken = false;
    std::thread([&] {
      CProcessMutex mutex;
      if (mutex.Open(L"KestoMk2_pcsc_mutex_" + reader.WideName()) != PlatformResult::kOk) return;
      taken = mutex.Wait(0) == PlatformResult::kOk;
      if (taken) mutex.Release();
    }).join();
    return taken;
  };
  ASSERT_TRUE(othersMayTake());
  {
    const LockedSlot outer = Open();
    {
      const LockedSlot inner(AwaitToken(reader.WideName()));
      ASSERT_EQ(inner->RefreshObjects(), CKR_OK);
      CK_ULONG memory;
      ASSERT_EQ(inner->GetToken()->GetFreeMemory(memory), CKR_OK);
    }
    EXPECT_FALSE(othersMayTake());
    card.Reset();  // Taken again after a reset, the lock nests all the same.
    ASSERT_EQ(outer->RefreshObjects(), CKR_OK);
    EXPECT_FALSE(othersMayTake());
  }
  EXPECT_TRUE(othersMayTake());
}

using SlotLogin = SlotTest;

TEST_F(SlotLogin, AnIdleHolderIsLoggedOutAtTheNextLock) {
  const SlotPtr slot = AwaitToken(reader.WideName());
  EXPECT_EQ(slot->IsLoginExpired(), LoginExpiry::kNoTimeout);
  ASSERT_EQ(Open()->GetToken()->SetLoginTimeout(3'600'000), CKR_OK);
  EXPECT_EQ(slot->IsLoginExpired(), LoginExpiry::kNotExpired);
  ASSERT_EQ(Open()->GetToken()->SetLoginTimeout(500), CKR_OK);
  const auto expired = [&] { return slot->IsLoginExpired() == LoginExpiry::kExpired; };
  EXPECT_EQ(CommandsSentBy([&] { EXPECT_TRUE(WaitUntil(expired)); }), 0u);
  EXPECT_FALSE(IsUserLoggedIn(*Open()->GetAuthManager()));
}

TEST_F(SlotLogin, OnlyKnownCodesAreRelayedAndPinEventsLogOut) {
  const auto slots = Slots();
  const CK_SLOT_ID id = slots->FindSlotByReader(reader.WideName());
  ExtendedEvents();
  for (uint32_t code : {1, 3, 9, 11, 260, 274}) slots->OnProcessNotify(reader.WideName(), code, 7);
  slots->OnProcessNotify(L"elsewhere", 6, 7);
  EXPECT_TRUE(IsUserLoggedIn(*Open()->GetAuthManager()));
  slots->OnProcessNotify(reader.WideName(), 7, 7);
  EXPECT_FALSE(IsUserLoggedIn(*Open()->GetAuthManager()));
  EXPECT_THAT(
      ExtendedEvents(),
      ElementsAre(SlotEvent{id, LoginFailed, 7}, SlotEvent{id, ObjectCreateDone, 7},
                  SlotEvent{0, PinChanged, 0xFFFFFFFF}, SlotEvent{id, PinLocked, 0xFFFFFFFF}));
}

}  // namespace
}  // namespace zorv::test
