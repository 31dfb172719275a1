/*
 * Builds and opens OAEP blocks around the RSA step. Encoding masks the data block with the seed
 * and then the seed with the masked data block; decoding must undo these in reverse, seed first.
 * Both work inside the caller's block through the same two views.
 */
#include "tokmod/mechanisms/padding/oaep.h"

#include "tokmod/mechanisms/padding/mgf1.h"

namespace zorv::tokmod {
namespace {

size_t Overhead(const HashAlgorithm& hash) { return 2 * hash.size + 2; }

// A block is 00, the seed and the data block: the label's hash, zeros, 01, the message.
struct Fields {
  Fields(MutableByteView block, const HashAlgorithm& hash)
      : seed(block.subspan(1, hash.size)), db(block.subspan(1 + hash.size)) {}

  MutableByteView seed;
  MutableByteView db;
};

}  // namespace

bool EncodeOaep(MutableByteView block, const HashAlgorithm& hash, ByteView label, ByteView seed,
                ByteView message) {
  if (block.size() < Overhead(hash) || message.size() > block.size() - Overhead(hash)) return false;
  std::ranges::fill(block, 0);
  const Fields fields(block, hash);
  std::ranges::copy(seed, fields.seed.begin());
  std::ranges::copy(HashOf(hash, {label}), fields.db.begin());
  block[block.size() - message.size() - 1] = 1;
  std::ranges::copy_backward(message, block.end());
  Mgf1(hash, fields.seed, fields.db);
  Mgf1(hash, fields.db, fields.seed);
  return true;
}

bool OaepDecode(MutableByteView block, const HashAlgorithm& hash, ByteView label,
                ByteView& message) {
  if (block.size() < Overhead(hash)) return false;
  const auto [seed, db] = Fields(block, hash);
  Mgf1(hash, db, seed);
  Mgf1(hash, seed, db);

  // The faults are gathered with & and |, which do not short-circuit, so that no early exit shows
  // which check failed.
  bool valid = (block[0] == 0) & ConstantTimeEqual(db.first(hash.size), HashOf(hash, {label}));
  // `start` becomes the index after the first non-zero byte and then stays. With SHA-1, a 128-byte
  // block and a 10-byte message, 01 is at db[96], so `start` is 97 and the last 10 of 107 bytes
  // remain.
  size_t start = 0;
  for (size_t i = hash.size; i < db.size(); ++i) {
    const bool isSeparator = (start == 0) & (db[i] != 0);
    valid &= !isSeparator | (db[i] == 1);
    start += isSeparator * (i + 1);
  }
  if (!(valid & (start != 0))) return false;
  message = db.subspan(start);
  return true;
}

}  // namespace zorv::tokmod
