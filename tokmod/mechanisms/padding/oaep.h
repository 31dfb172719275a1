#pragma once

#include "tokmod/mechanisms/digest/hash.h"

// EME-OAEP (RFC 8017, section 7.1), with MGF1 over the label's hash. A block is as long as the
// modulus.
namespace zorv::tokmod {

// `seed` is random and as long as a digest. False when the message does not fit.
[[nodiscard]] bool EncodeOaep(MutableByteView block, const HashAlgorithm& hash, ByteView label,
                              ByteView seed, ByteView message);

// Unmasks the block in place and gives a view into it. All faults look alike, also in time.
[[nodiscard]] bool OaepDecode(MutableByteView block, const HashAlgorithm& hash, ByteView label,
                              ByteView& message);

}  // namespace zorv::tokmod
