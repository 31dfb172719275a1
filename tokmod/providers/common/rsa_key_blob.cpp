#include "tokmod/providers/common/rsa_key_blob.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "tokmod/mechanisms/rsa/rsa_context.h"

namespace zorv::tokmod {
namespace {

constexpr DWORD kPublicMagic = 0x31415352;   // "RSA1"
constexpr DWORD kPrivateMagic = 0x32415352;  // "RSA2"
constexpr DWORD kMaxBits = 16384;

// In blob order, each with the divisor that gives its size from the key's bits.
constexpr struct {
  SecureBytes RsaKeyParts::*number;
  DWORD divisor;
} kNumbers[] = {{&RsaKeyParts::modulus, 8},        {&RsaKeyParts::prime1, 16},
                {&RsaKeyParts::prime2, 16},        {&RsaKeyParts::exponent1, 16},
                {&RsaKeyParts::exponent2, 16},     {&RsaKeyParts::coefficient, 16},
                {&RsaKeyParts::privateExponent, 8}};

auto NumbersOf(KeyHalf half) {
  return std::span(kNumbers).first(half == KeyHalf::kPrivate ? std::size(kNumbers) : 1);
}

}  // namespace

std::optional<KeySlot> KeySlotOfRsaAlgorithm(ALG_ID algorithm) {
  if (algorithm == CALG_RSA_KEYX) return kExchangeSlot;
  if (algorithm == CALG_RSA_SIGN) return kSignatureSlot;
  return std::nullopt;
}

size_t RsaBlobBodySize(KeyHalf half, DWORD bits) {
  size_t size = sizeof(RSAPUBKEY);
  for (const auto& field : NumbersOf(half)) size += bits / field.divisor;
  return size;
}

BlobFault ParseRsaBlobBody(ByteView body, KeyHalf half, RsaKeyParts& key) {
  const bool isPrivate = half == KeyHalf::kPrivate;
  ByteReader in(body);
  RSAPUBKEY header;
  if (!in.Record(header)) return BlobFault::kTruncated;
  if (header.magic != (isPrivate ? kPrivateMagic : kPublicMagic)) return BlobFault::kWrongMagic;
  if (body.size() < RsaBlobBodySize(half, header.bitlen)) return BlobFault::kTruncated;
  if (header.bitlen > kMaxBits) return BlobFault::kBadKey;

  for (const auto& [number, divisor] : NumbersOf(half)) {
    ByteView reversed;
    if (header.bitlen % divisor != 0 || !in.Take(header.bitlen / divisor, reversed)) {
      return BlobFault::kBadKey;
    }
    key.*number = Reversed<SecureBytes>(reversed);
  }
  key.publicExponent = ToSecureBytes(StripLeadingZeros(Reversed(BytesOf(header.pubexp))));
  if (key.publicExponent.empty() || StripLeadingZeros(key.modulus).empty()) {
    return BlobFault::kBadKey;
  }
  return !isPrivate || IsSoundPrivateKey(key) ? BlobFault::kNone : BlobFault::kBadKey;
}

bool IsSoundPrivateKey(const RsaKeyParts& key) {
  RsaContext rsa;
  return mbedtls_rsa_import_raw(rsa.Get(), key.modulus.data(), key.modulus.size(),
                                key.prime1.data(), key.prime1.size(), key.prime2.data(),
                                key.prime2.size(), key.privateExponent.data(),
                                key.privateExponent.size(), key.publicExponent.data(),
                                key.publicExponent.size()) == 0 &&
         mbedtls_rsa_complete(rsa.Get()) == 0 && mbedtls_rsa_check_privkey(rsa.Get()) == 0;
}

std::optional<Bytes> BuildRsaPublicBlob(const IObj& key, ALG_ID algorithm) {
  const ByteView modulus = key.Value(CKA_MODULUS);
  const ByteView exponent = StripLeadingZeros(key.Value(CKA_PUBLIC_EXPONENT));
  if (exponent.size() > sizeof(DWORD)) return std::nullopt;
  return ByteWriter()
      .Put(BytesOf(BLOBHEADER{PUBLICKEYBLOB, CUR_BLOB_VERSION, 0, algorithm}))
      .Le32(kPublicMagic)
      .Le32(8 * modulus.size())
      .Field(Reversed(exponent), sizeof(DWORD))
      .Put(Reversed(modulus))
      .Take();
}

}  // namespace zorv::tokmod
