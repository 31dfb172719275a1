#pragma once

#include "base/bytes.h"

namespace zorv {

// Reads fields from untrusted bytes. A read that does not fit returns false and consumes nothing.
class ByteReader {
 public:
  explicit ByteReader(ByteView bytes) : rest_(bytes) {}

  bool Empty() const { return rest_.empty(); }
  size_t Remaining() const { return rest_.size(); }
  ByteView Rest() const { return rest_; }

  [[nodiscard]] bool Take(size_t size, ByteView& bytes) {
    if (size > rest_.size()) return false;
    bytes = rest_.first(size);
    rest_ = rest_.subspan(size);
    return true;
  }

  [[nodiscard]] bool Skip(size_t size) {
    ByteView skipped;
    return Take(size, skipped);
  }

  // Fills all of `to`.
  [[nodiscard]] bool Copy(MutableByteView to) {
    ByteView bytes;
    if (!Take(to.size(), bytes)) return false;
    std::ranges::copy(bytes, to.begin());
    return true;
  }

  // A plain record as it lies in memory, at any alignment.
  template <typename T>
  [[nodiscard]] bool Record(T& record) {
    static_assert(std::is_trivially_copyable_v<T>);
    return Copy({reinterpret_cast<uint8_t*>(&record), sizeof record});
  }

  [[nodiscard]] bool U8(uint8_t& value) { return Number(value, false); }
  [[nodiscard]] bool Be16(uint16_t& value) { return Number(value, true); }
  [[nodiscard]] bool Be32(uint32_t& value) { return Number(value, true); }
  [[nodiscard]] bool Le16(uint16_t& value) { return Number(value, false); }
  [[nodiscard]] bool Le32(uint32_t& value) { return Number(value, false); }

 private:
  template <typename T>
  bool Number(T& value, bool bigEndian) {
    ByteView bytes;
    if (!Take(sizeof(T), bytes)) return false;
    value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      value = static_cast<T>(value << 8 | bytes[bigEndian ? i : sizeof(T) - 1 - i]);
    }
    return true;
  }

  ByteView rest_;
};

}  // namespace zorv
