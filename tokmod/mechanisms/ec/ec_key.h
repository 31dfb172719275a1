#pragma once

#include <optional>

#include "base/secure_memory.h"
#include "tokmod/mechanisms/ec/ec_group.h"

// Keys, ECDSA and ECDH. A point crosses this boundary as X then Y, each at the field's length,
// without a form byte.
namespace zorv::tokmod {

struct EcKey {
  EcGroup group;
  std::optional<EcPoint> publicKey;
  std::optional<EcBignum> privateValue;
};

// A key without values; nothing for an unknown curve.
std::optional<EcKey> EcKeyNew(int curveId);

// Refuses a value outside 1..n-1.
[[nodiscard]] bool EcKeySetPrivate(EcKey& key, ByteView value);

// Refuses anything but a point of the curve at its exact length.
[[nodiscard]] bool EcKeySetPublic(EcKey& key, ByteView point);

// Both are empty when the key lacks that half. The private value has the order's length.
Bytes EcKeyGetPublic(const EcKey& key);
SecureBytes EcKeyGetPrivate(const EcKey& key);

// Fills both halves. The private value is the seed, or random without one.
[[nodiscard]] bool EcKeyGenerate(EcKey& key, ByteView seed = {});

// SEC 1, section 4.1. A signature is r then s, each at the order's length.
std::optional<Bytes> EcdsaSignRS(ByteView digest, const EcKey& key);
[[nodiscard]] bool EcdsaVerifyRS(ByteView digest, ByteView signature, const EcKey& key);

// SEC 1, section 3.3.1: the shared point's x, at the field's length. Nothing without a private
// value, or for a peer point that EcKeySetPublic would refuse.
std::optional<SecureBytes> EcdhComputeSecret(const EcKey& key, ByteView peerPoint);

}  // namespace zorv::tokmod
