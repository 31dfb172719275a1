#include "tokmod/core/platform/notifier_block.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kMessageAreaSize = 2048;

}  // namespace

void WriteNotification(MutableByteView block, const Notification& message) {
  ByteWriter out;
  out.Le32(message.readerName.size() + 9);
  for (const wchar_t character : message.readerName) out.U8(character & 0xFF);
  out.U8(0).Le32(message.code).Le32(message.value);
  std::ranges::copy(out.View(), block.begin());
}

std::optional<Notification> ReadNotification(ByteView block) {
  ByteReader in(block.first(kMessageAreaSize).subspan(sizeof(uint32_t)));
  Notification message;
  for (uint8_t character; in.U8(character) && character != 0;) message.readerName += character;
  if (!in.Le32(message.code) || !in.Le32(message.value)) return std::nullopt;
  return message;
}

void WriteProcessTable(MutableByteView block, const std::vector<uint32_t>& processIds) {
  ByteWriter out;
  out.Le32(processIds.size());
  for (const uint32_t id : processIds) out.Le32(id);
  std::ranges::copy(out.View(), block.begin() + kMessageAreaSize);
}

std::vector<uint32_t> ReadProcessTable(ByteView block) {
  ByteReader in(block.subspan(kMessageAreaSize));
  uint32_t count;
  if (!in.Le32(count)) return {};
  std::vector<uint32_t> ids;
  for (uint32_t id; ids.size() < std::min(count, kMaxNotifiedProcesses) && in.Le32(id);) {
    ids.push_back(id);
  }
  return ids;
}

}  // namespace zorv::tokmod
