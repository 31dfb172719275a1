/*
 * Numbers are split into single bytes by shifting, so the output order does not depend on the
 * machine's own. The adding methods return the writer itself, which lets calls chain, and append
 * to one buffer. Take moves that buffer out, so it belongs at the end of the chain.
 */
#pragma once

#include <utility>

#include "base/bytes.h"
#include "base/secure_memory.h"

namespace zorv {

// Builds a byte string field by field: ByteWriter().U8(tag).Be16(size).Put(value).Take().
template <typename Container>
class BasicByteWriter {
 public:
  BasicByteWriter& U8(uint8_t value) { return Fill(1, value); }
  BasicByteWriter& Be16(uint16_t value) { return U8(value >> 8).U8(value & 0xFF); }
  BasicByteWriter& Be32(uint32_t value) { return Be16(value >> 16).Be16(value & 0xFFFF); }
  BasicByteWriter& Le16(uint16_t value) { return U8(value & 0xFF).U8(value >> 8); }
  BasicByteWriter& Le32(uint32_t value) { return Le16(value & 0xFFFF).Le16(value >> 16); }

  BasicByteWriter& Put(ByteView bytes) {
    Append(bytes_, bytes);
    return *this;
  }

  BasicByteWriter& Fill(size_t count, uint8_t value = 0) {
    bytes_.resize(bytes_.size() + count, value);
    return *this;
  }

  // Exactly `width` bytes: cut, or filled on the right.
  BasicByteWriter& Field(ByteView bytes, size_t width, uint8_t filler = 0) {
    // The cap keeps first() in range and the subtraction from wrapping: 3 bytes at width 5 give 3
    // and two fillers, 7 bytes give 5 and none.
    const size_t used = std::min(bytes.size(), width);
    return Put(bytes.first(used)).Fill(width - used, filler);
  }

  size_t Size() const { return bytes_.size(); }
  ByteView View() const { return bytes_; }
  Container Take() { return std::move(bytes_); }

 private:
  Container bytes_;
};

using ByteWriter = BasicByteWriter<Bytes>;
using SecureByteWriter = BasicByteWriter<SecureBytes>;

}  // namespace zorv
