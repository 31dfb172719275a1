#pragma once

#include "base/bytes.h"
#include "include/cryptoki.h"

// The signature block of ANSI X9.31: 6B BB ... BB BA (or 6A alone), the data, CC. The data are a
// digest followed by its hash's identifier.
namespace zorv::tokmod {

inline constexpr size_t kX931Overhead = 2;

[[nodiscard]] CK_RV X931Pad(MutableByteView block, ByteView data);

// Gives a view into the block.
[[nodiscard]] CK_RV X931Unpad(ByteView block, ByteView& data);

// The data for a message hashed with SHA-1.
Bytes X931Sha1Data(ByteView message);

}  // namespace zorv::tokmod
