#include "tokmod/providers/ksp/cng_key_blob.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"

namespace zorv::tokmod {
namespace {

constexpr ULONG kMaxBits = 16384;

}  // namespace

BlobFault ParseCngRsaBody(const BCRYPT_RSAKEY_BLOB& header, ByteView body, KeyHalf half,
                          RsaKeyParts& key) {
  const bool isPrivate = half == KeyHalf::kPrivate;
  if (header.Magic != (isPrivate ? kRsaFullPrivateMagic : kRsaPublicMagic)) {
    return BlobFault::kWrongMagic;
  }
  const ULONG bits = header.BitLength;
  if (isPrivate && (bits > kMaxBits || bits % 16 != 0)) return BlobFault::kBadKey;
  const struct {
    SecureBytes RsaKeyParts::*number;
    size_t size;
  } fields[] = {{&RsaKeyParts::publicExponent, header.cbPublicExp},
                {&RsaKeyParts::modulus, isPrivate ? bits / 8 : header.cbModulus},
                {&RsaKeyParts::prime1, bits / 16},
                {&RsaKeyParts::prime2, bits / 16},
                {&RsaKeyParts::exponent1, bits / 16},
                {&RsaKeyParts::exponent2, bits / 16},
                {&RsaKeyParts::coefficient, bits / 16},
                {&RsaKeyParts::privateExponent, bits / 8}};
  ByteReader in(body);
  for (const auto& [number, size] : std::span(fields).first(isPrivate ? std::size(fields) : 2)) {
    ByteView value;
    if (!in.Take(size, value)) return BlobFault::kTruncated;
    key.*number = ToSecureBytes(value);
  }
  key.publicExponent = ToSecureBytes(StripLeadingZeros(key.publicExponent));
  if (key.publicExponent.empty() || StripLeadingZeros(key.modulus).empty()) {
    return BlobFault::kBadKey;
  }
  return !isPrivate || IsSoundPrivateKey(key) ? BlobFault::kNone : BlobFault::kBadKey;
}

std::optional<Bytes> BuildCngRsaPublicBlob(const IObj& key) {
  const ByteView modulus = key.Value(CKA_MODULUS);
  const ByteView exponent = key.Value(CKA_PUBLIC_EXPONENT);
  if (StripLeadingZeros(exponent).size() > sizeof(DWORD)) return std::nullopt;
  const BCRYPT_RSAKEY_BLOB header = {kRsaPublicMagic,
                                     static_cast<ULONG>(8 * modulus.size()),
                                     static_cast<ULONG>(exponent.size()),
                                     static_cast<ULONG>(modulus.size()),
                                     0,
                                     0};
  return ByteWriter().Put(BytesOf(header)).Put(exponent).Put(modulus).Take();
}

}  // namespace zorv::tokmod
