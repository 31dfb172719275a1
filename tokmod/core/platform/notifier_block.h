#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace zorv::tokmod {

// The notifier's shared memory: the last message, then the ids of the listening processes.
inline constexpr size_t kNotifierBlockSize = 4096;
inline constexpr size_t kMaxNotifiedProcesses = 500;
// What the message area leaves beside the length, the name's terminator, the code and the value.
inline constexpr size_t kMaxNotificationName = 2035;

struct Notification {
  std::wstring readerName;
  uint32_t code = 0;
  uint32_t value = 0;
};

// The name must be within its limit, as must the number of processes.
void WriteNotification(MutableByteView block, const Notification& message);
void WriteProcessTable(MutableByteView block, const std::vector<uint32_t>& processIds);

// These accept a block that holds anything at all.
std::optional<Notification> ReadNotification(ByteView block);
std::vector<uint32_t> ReadProcessTable(ByteView block);

}  // namespace zorv::tokmod
