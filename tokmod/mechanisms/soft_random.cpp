#include "tokmod/mechanisms/soft_random.h"

#include "base/system_random.h"

namespace zorv::tokmod {

size_t SoftRandomBytes(MutableByteView buffer) {
  return buffer.data() && !buffer.empty() && SystemRandom(buffer) ? buffer.size() : 0;
}

int SoftRandomForMbedtls(void*, unsigned char* buffer, size_t size) {
  return SoftRandomBytes({buffer, size}) == size ? 0 : -1;
}

}  // namespace zorv::tokmod
