#pragma once

#include "base/win32_handles.h"
#include "tokmod/core/store/container_manager.h"

// CryptoAPI's RSA key blobs: a BLOBHEADER, then the body, which is an RSAPUBKEY and the numbers in
// little-endian order.
namespace zorv::tokmod {

// Big-endian numbers. A public key has only the first two.
struct RsaKeyParts {
  SecureBytes modulus, publicExponent;
  SecureBytes prime1, prime2, exponent1, exponent2, coefficient, privateExponent;
};

enum class KeyHalf { kPublic, kPrivate };

// Each interface has its own codes for these.
enum class [[nodiscard]] BlobFault{kNone, kTruncated, kWrongMagic, kBadKey};

// CALG_RSA_KEYX and CALG_RSA_SIGN; nothing for any other algorithm.
std::optional<KeySlot> KeySlotOfRsaAlgorithm(ALG_ID algorithm);

// The size of a body for a key of that many bits.
size_t RsaBlobBodySize(KeyHalf half, DWORD bits);

// Bytes after the key are ignored. A private key has passed IsSoundPrivateKey.
BlobFault ParseRsaBlobBody(ByteView body, KeyHalf half, RsaKeyParts& key);

// Whether the numbers belong together. The card takes any, and would then sign nonsense.
bool IsSoundPrivateKey(const RsaKeyParts& key);

// A whole PUBLICKEYBLOB; nothing when the key's exponent does not fit 32 bits.
std::optional<Bytes> BuildRsaPublicBlob(const IObj& key, ALG_ID algorithm);

}  // namespace zorv::tokmod
