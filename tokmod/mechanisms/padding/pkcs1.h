#pragma once

#include "base/bytes.h"
#include "include/cryptoki.h"

// The blocks of PKCS#1 v1.5: 00, the type, at least 8 non-zero bytes, 00, the data (RFC 2313,
// section 8.1). A block is as long as the modulus, and unpadding gives a view into it.
namespace zorv::tokmod {

inline constexpr size_t kPkcs1Overhead = 11;

// A signature block, padded with FF.
[[nodiscard]] CK_RV Pkcs1Type1Pad(MutableByteView block, ByteView data);

// An encryption block.
[[nodiscard]] CK_RV Pkcs1Type2Unpad(ByteView block, ByteView& data);

// A block of either type, whatever its non-zero padding: what software decryption accepts.
[[nodiscard]] bool Pkcs1AnyTypeUnpad(ByteView block, ByteView& data);

// A block of either type, where type 01 must be padded with FF: what recovery accepts.
[[nodiscard]] bool Pkcs1RecoveryUnpad(ByteView block, ByteView& data);

}  // namespace zorv::tokmod
