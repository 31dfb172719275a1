/*
 * Encodes and checks PSS signature blocks of the modulus's length. Encoding writes the salt into
 * the data block, hashes the digest with it, and masks the data block with that hash as seed;
 * verifying removes the mask, finds the salt and hashes again to compare. PssSaltSize must come
 * first on both paths, since Fields takes its views without checking that they fit.
 */
#include "tokmod/mechanisms/padding/pss.h"

#include "tokmod/mechanisms/padding/mgf1.h"

namespace zorv::tokmod {
namespace {

constexpr uint8_t kTrailer = 0xBC;
constexpr CK_ULONG kDigestSizedSalt = static_cast<CK_ULONG>(-1);
constexpr CK_ULONG kFreeSalt = static_cast<CK_ULONG>(-2);

bool IsSaltFree(const PssEncoding& encoding) {
  return encoding.saltLength == 0 || encoding.saltLength == kFreeSalt;
}

// The encoded message has one bit less than the modulus.
size_t EncodedSize(const PssEncoding& encoding) { return (encoding.modulusBits + 6) / 8; }

// The encoded message ends the block: the data block (zeros, 01, the salt), a hash, the trailer.
struct Fields {
  Fields(MutableByteView block, const PssEncoding& encoding) {
    const MutableByteView encoded = block.last(EncodedSize(encoding));
    // Empty for a 256-byte block and 2048 bits; 2049 bits make a 257-byte block of which only 256
    // are encoded.
    unused = block.first(block.size() - encoded.size());
    db = encoded.first(encoded.size() - encoding.hash.size - 1);
    saltedHash = encoded.subspan(db.size(), encoding.hash.size);
    // With 2048 bits the 256 encoded bytes have one bit too many, so the mask is 7F; with 2049 it
    // is FF.
    firstByteBits = 0xFF >> (8 * encoded.size() - (encoding.modulusBits - 1));
  }

  // XOR makes this its own inverse, so encoding and verifying both call it.
  void ToggleMask(const HashAlgorithm& hash) const {
    Mgf1(hash, saltedHash, db);
    db.front() &= firstByteBits;
  }

  MutableByteView unused;
  MutableByteView db;
  MutableByteView saltedHash;
  uint8_t firstByteBits;
};

SecureBytes SaltedHash(const HashAlgorithm& hash, ByteView digest, ByteView salt) {
  constexpr uint8_t kZeros[8] = {};
  return HashOf(hash, {kZeros, digest, salt});
}

}  // namespace

std::optional<size_t> PssSaltSize(const PssEncoding& encoding) {
  // The hash, the 01 and the trailer: 2048 bits with SHA-256 leave 256 - 34 = 222 bytes for salt.
  const size_t overhead = encoding.hash.size + 2;
  if (EncodedSize(encoding) < overhead) return std::nullopt;
  const size_t room = EncodedSize(encoding) - overhead;
  if (IsSaltFree(encoding)) return room;
  const size_t size =
      encoding.saltLength == kDigestSizedSalt ? encoding.hash.size : encoding.saltLength;
  if (size > room) return std::nullopt;
  return size;
}

void PssEncode(MutableByteView block, const PssEncoding& encoding, ByteView digest, ByteView salt) {
  std::ranges::fill(block, 0);
  const Fields fields(block, encoding);
  fields.db[fields.db.size() - salt.size() - 1] = 1;
  std::ranges::copy_backward(salt, fields.db.end());
  // The hash must be in place before the mask is made, as it is the seed.
  std::ranges::copy(SaltedHash(encoding.hash, digest, salt), fields.saltedHash.begin());
  fields.ToggleMask(encoding.hash);
  block.back() = kTrailer;
}

bool PssVerify(MutableByteView block, const PssEncoding& encoding, ByteView digest) {
  const std::optional<size_t> saltSize = PssSaltSize(encoding);
  if (!saltSize || block.back() != kTrailer) return false;
  const Fields fields(block, encoding);
  // ToggleMask clears the bits above the encoded message, so they must be checked before it hides
  // them.
  if (!StripLeadingZeros(fields.unused).empty() || fields.db.front() > fields.firstByteBits) {
    return false;
  }
  fields.ToggleMask(encoding.hash);

  const ByteView marked = StripLeadingZeros(fields.db);
  if (marked.empty() || marked.front() != 1) return false;
  const ByteView salt = marked.subspan(1);
  return (IsSaltFree(encoding) || salt.size() == *saltSize) &&
         Equal(fields.saltedHash, SaltedHash(encoding.hash, digest, salt));
}

}  // namespace zorv::tokmod
