#pragma once

#include "tokmod/mechanisms/digest/hash.h"

namespace zorv::tokmod {

// The hash that an OAEP or PSS parameter names: SHA-1 or one of SHA-224 to SHA-512, else null.
const HashAlgorithm* FindMgf1Hash(CK_MECHANISM_TYPE mechanism);

// XORs the mask that MGF1 makes of `seed` into `data` (RFC 8017, appendix B.2.1).
void Mgf1(const HashAlgorithm& hash, ByteView seed, MutableByteView data);

}  // namespace zorv::tokmod
