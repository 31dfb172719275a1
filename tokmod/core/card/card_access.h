#pragma once

#include <cstdint>

namespace zorv::tokmod {

// The card's access bytes. A login raises its security level to 6 (user) or 8 (SO); 0x9n asks for
// at least level n and 0xBn for exactly n.
inline constexpr uint8_t kAccessAlways = 0x90;
inline constexpr uint8_t kAccessUser = 0x96;
inline constexpr uint8_t kAccessSo = 0x98;
inline constexpr uint8_t kAccessNever = 0x9F;
inline constexpr uint8_t kAccessOnlyUser = 0xB6;
inline constexpr uint8_t kAccessOnlySo = 0xB8;
inline constexpr uint8_t kAccessOnlyNobody = 0xBF;
inline constexpr uint8_t kAccessUnused = 0xFF;

}  // namespace zorv::tokmod
