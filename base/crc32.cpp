/*
 * Computes the checksum bit by bit, lowest bit first, without a lookup table.
 */
#include "base/crc32.h"

namespace zorv {

uint32_t Crc32(ByteView bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the mask applies
    // the polynomial without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

}  // namespace zorv
