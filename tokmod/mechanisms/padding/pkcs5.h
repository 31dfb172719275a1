#pragma once

#include "base/bytes.h"
#include "include/cryptoki.h"

namespace zorv::tokmod {

// Padding always adds at least one byte (RFC 8018, section 6.1.1).
constexpr size_t Pkcs5PaddedSize(size_t size, size_t blockSize) {
  return (size / blockSize + 1) * blockSize;
}

// Fills what follows the first `size` bytes of `padded`, which has the padded size.
void Pkcs5Pad(MutableByteView padded, size_t size);

// Gives the size without the padding.
[[nodiscard]] CK_RV Pkcs5Unpad(ByteView padded, size_t blockSize, size_t& size);

}  // namespace zorv::tokmod
