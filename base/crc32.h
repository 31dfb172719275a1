#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace zorv {

// CRC-32 of ISO 3309, as in RFC 1952.
uint32_t Crc32(ByteView bytes);

}  // namespace zorv
