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
