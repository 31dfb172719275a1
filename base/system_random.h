#pragma once

#include "base/bytes.h"

namespace zorv {

// Fills the buffer from the operating system's generator. It does not go through CryptoAPI, which
// the token library itself serves.
[[nodiscard]] bool SystemRandom(MutableByteView buffer);

}  // namespace zorv
