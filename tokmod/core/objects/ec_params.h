#pragma once

#include <array>

#include "base/bytes.h"

namespace zorv::tokmod {

// CKA_EC_PARAMS of the two supported curves: their DER object identifiers (RFC 5480, 2.1.1.1).
inline constexpr std::array<uint8_t, 10> kP256Params = {0x06, 0x08, 0x2A, 0x86, 0x48,
                                                        0xCE, 0x3D, 0x03, 0x01, 0x07};
inline constexpr std::array<uint8_t, 10> kP192Params = {0x06, 0x08, 0x2A, 0x86, 0x48,
                                                        0xCE, 0x3D, 0x03, 0x01, 0x01};

// The size of the curve that `params` begins with: 256, 192, or 0 for any other.
inline unsigned CurveBits(ByteView params) {
  const ByteView identifier = params.first(std::min(params.size(), kP256Params.size()));
  if (Equal(identifier, kP256Params)) return 256;
  return Equal(identifier, kP192Params) ? 192 : 0;
}

}  // namespace zorv::tokmod
