#pragma once

#include "base/bytes.h"

namespace zorv::tokmod {

// The library's random source where no card is asked: the operating system's generator. Returns
// the number of bytes written, which is 0 when the generator fails. Any thread may call it.
[[nodiscard]] size_t SoftRandomBytes(MutableByteView buffer);

// The same as mbed TLS calls it; the context is not used.
int SoftRandomForMbedtls(void* context, unsigned char* buffer, size_t size);

}  // namespace zorv::tokmod
