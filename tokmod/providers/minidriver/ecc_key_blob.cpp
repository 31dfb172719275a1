#include "tokmod/providers/minidriver/ecc_key_blob.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "tokmod/mechanisms/ec/ec_key.h"

#include <bcrypt.h>

namespace zorv::tokmod {
namespace {

static_assert(sizeof(BCRYPT_ECCKEY_BLOB) == kEccBlobHeaderSize);

BCRYPT_ECCKEY_BLOB HeaderOf(ByteView blob) {
  BCRYPT_ECCKEY_BLOB header;
  return ByteReader(blob).Record(header) ? header : BCRYPT_ECCKEY_BLOB{};
}

std::optional<ByteView> PointOf(ByteView blob) {
  ByteReader in(blob);
  ByteView point;
  auto key = EcKeyNew(kEcCurveP256);
  const bool sound = HasP256CoordinateSize(blob) && in.Skip(kEccBlobHeaderSize) &&
                     in.Take(2 * kEccCoordinateSize, point) && key && EcKeySetPublic(*key, point);
  return sound ? std::optional(point) : std::nullopt;
}

}  // namespace

std::optional<KeySlot> KeySlotOfEccPrivateBlob(ByteView header) {
  const ULONG magic = HeaderOf(header).dwMagic;
  if (magic == BCRYPT_ECDH_PRIVATE_P256_MAGIC) return kExchangeSlot;
  if (magic == BCRYPT_ECDSA_PRIVATE_P256_MAGIC) return kSignatureSlot;
  return std::nullopt;
}

bool HasP256CoordinateSize(ByteView header) { return HeaderOf(header).cbKey == kEccCoordinateSize; }

std::optional<EccKeyParts> ParseEccPrivateBlob(ByteView blob) {
  const auto point = PointOf(blob);
  if (!point || blob.size() != kEccPrivateBlobSize) return std::nullopt;
  const ByteView value = blob.last(kEccCoordinateSize);
  auto key = EcKeyNew(kEcCurveP256);
  if (!key || !EcKeySetPrivate(*key, value) || !EcKeyGenerate(*key, value)) return std::nullopt;
  if (!Equal(EcKeyGetPublic(*key), *point)) return std::nullopt;
  return EccKeyParts{*point, value};
}

std::optional<ByteView> ParseEcdhPublicBlob(ByteView blob) {
  return HeaderOf(blob).dwMagic == BCRYPT_ECDH_PUBLIC_P256_MAGIC ? PointOf(blob) : std::nullopt;
}

Bytes BuildEccPublicBlob(ByteView point, KeySlot slot) {
  const ULONG magic =
      slot == kExchangeSlot ? BCRYPT_ECDH_PUBLIC_P256_MAGIC : BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  return ByteWriter().Le32(magic).Le32(point.size() / 2).Put(point).Take();
}

}  // namespace zorv::tokmod
