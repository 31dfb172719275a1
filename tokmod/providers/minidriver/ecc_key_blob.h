#pragma once

#include <optional>

#include "base/secure_memory.h"
#include "tokmod/core/store/container_manager.h"

// CNG's key blobs for P-256: magic and coordinate size, then X, Y and, if private, d.
namespace zorv::tokmod {

inline constexpr size_t kEccCoordinateSize = 32;
inline constexpr size_t kEccBlobHeaderSize = 8;
inline constexpr size_t kEccPrivateBlobSize = kEccBlobHeaderSize + 3 * kEccCoordinateSize;

// The key slot that a private blob's magic names; nothing for any other magic.
std::optional<KeySlot> KeySlotOfEccPrivateBlob(ByteView header);
bool HasP256CoordinateSize(ByteView header);

struct EccKeyParts {
  ByteView point;
  ByteView privateValue;
};

// Views into the blob; nothing unless the point is that of the private value.
std::optional<EccKeyParts> ParseEccPrivateBlob(ByteView blob);

// The point of a public ECDH blob; nothing unless it lies on the curve.
std::optional<ByteView> ParseEcdhPublicBlob(ByteView blob);

// An ECDH blob for the exchange slot, an ECDSA blob for the signature slot.
Bytes BuildEccPublicBlob(ByteView point, KeySlot slot);

}  // namespace zorv::tokmod
