#include <gtest/gtest.h>

#include "tokmod/core/platform/notifier_block.h"

namespace zorv::tokmod {
namespace {

TEST(NotifierBlock, CarriesAMessageAndTheListeners) {
  Bytes block(kNotifierBlockSize);
  WriteNotification(block, {L"ZORV-CA Token 1", 6, 0xFFFFFFFF});
  WriteProcessTable(block, {4, 8, 15});
  const std::optional<Notification> message = ReadNotification(block);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->readerName, L"ZORV-CA Token 1");
  EXPECT_EQ(message->code, 6u);
  EXPECT_EQ(message->value, 0xFFFFFFFFu);
  EXPECT_EQ(ReadProcessTable(block), (std::vector<uint32_t>{4, 8, 15}));
}

// The length, terminator, code and value take 13 of the message area's 2048 bytes; a name of four
// characters more would overwrite the count of listeners and the first of them.
TEST(NotifierBlock, TheLongestNameLeavesTheListenersAlone) {
  Bytes block(kNotifierBlockSize);
  WriteProcessTable(block, {4, 8});
  const std::wstring longest(kMaxNotificationName, L'R');
  WriteNotification(block, {longest, 266, 7});
  EXPECT_EQ(ReadProcessTable(block), (std::vector<uint32_t>{4, 8}));
  const std::optional<Notification> message = ReadNotification(block);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->readerName, longest);
  EXPECT_EQ(message->code, 266u);
  EXPECT_EQ(message->value, 7u);
}

TEST(NotifierBlock, AScribbledBlockGivesNothingOrLittle) {
  // No terminator within the message area, and a table that claims every process there is.
  const Bytes scribbled(kNotifierBlockSize, 0xFF);
  EXPECT_FALSE(ReadNotification(scribbled));
  const std::vector<uint32_t> listeners = ReadProcessTable(scribbled);
  EXPECT_EQ(listeners.size(), kMaxNotifiedProcesses);

  Bytes cut(kNotifierBlockSize, 0x41);
  cut[2048 - 5] = 0;  // The name ends where the code no longer fits.
  EXPECT_FALSE(ReadNotification(cut));
}

}  // namespace
}  // namespace zorv::tokmod
