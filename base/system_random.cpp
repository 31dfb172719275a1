#include "base/system_random.h"

#include "base/win32.h"

// RtlGenRandom, under the name that advapi32 exports.
extern "C" BOOLEAN NTAPI SystemFunction036(PVOID buffer, ULONG size);

namespace zorv {

bool SystemRandom(MutableByteView buffer) {
  return buffer.empty() || SystemFunction036(buffer.data(), buffer.size());
}

}  // namespace zorv
