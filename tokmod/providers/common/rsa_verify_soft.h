#pragma once

#include "tokmod/core/objects/object.h"
#include "tokmod/mechanisms/digest/hash.h"

namespace zorv::tokmod {

// Checks a PKCS#1 v1.5 signature (big-endian) in software: of the digest's DigestInfo, or of the
// bytes themselves when `hash` is null. CKR_OK when it is valid; CKR_GENERAL_ERROR when the key
// is no RSA public key.
[[nodiscard]] CK_RV RsaVerifySoft(const ObjPtr& publicKey, const HashAlgorithm* hash,
                                  ByteView digest, ByteView signature);

}  // namespace zorv::tokmod
