#pragma once

#include "tokmod/providers/common/rsa_key_blob.h"
#include "tokmod/providers/ksp/ksp_interface.h"

// CNG's RSA key blobs: a BCRYPT_RSAKEY_BLOB header, then big-endian numbers.
namespace zorv::tokmod {

inline constexpr ULONG kRsaPublicMagic = 0x31415352;       // "RSA1"
inline constexpr ULONG kRsaFullPrivateMagic = 0x33415352;  // "RSA3"

// The numbers after the header. A public key is its exponent and modulus; a full private key
// continues with both primes, both exponents, the coefficient and the private exponent, each as
// long as BitLength gives. A private key has passed IsSoundPrivateKey.
BlobFault ParseCngRsaBody(const BCRYPT_RSAKEY_BLOB& header, ByteView body, KeyHalf half,
                          RsaKeyParts& key);

// A public blob of the key; nothing when its exponent does not fit 32 bits.
std::optional<Bytes> BuildCngRsaPublicBlob(const IObj& key);

}  // namespace zorv::tokmod
