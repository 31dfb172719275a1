/*
 * Carries numbers between the library's EcBignum and OpenSSL's BIGNUM as big-endian bytes, with
 * the sign set apart, and gives the tests readable failures, a shared context and repeatable
 * awkward operands.
 */
#pragma once

#include <openssl/bn.h>

#include <memory>
#include <ostream>
#include <random>

#include "base/hex.h"
#include "tokmod/mechanisms/ec/ec_bignum.h"

namespace zorv::tokmod {

inline void PrintTo(const EcBignum& number, std::ostream* out) {
  *out << (number.neg ? "-0x" : "0x") << BytesToHex(EcBnToBin(number));
}

inline EcBignum FromOpenSsl(const BIGNUM* theirs) {
  Bytes bytes(BN_num_bytes(theirs));
  BN_bn2bin(theirs, bytes.data());
  EcBignum ours = EcBnFromBin(bytes);
  // BN_bn2bin writes the magnitude alone, so the sign is copied separately.
  ours.neg = BN_is_negative(theirs);
  return ours;
}

// One of our numbers as OpenSSL takes it.
class Bn {
 public:
  explicit Bn(const EcBignum& ours = {}) {
    const SecureBytes bytes = EcBnToBin(ours);
    BN_bin2bn(bytes.data(), bytes.size(), *this);
    BN_set_negative(*this, ours.neg);
  }

  operator BIGNUM*() const { return number_.get(); }

 private:
  // Copies of a Bn share one BIGNUM, freed with the last of them; a temporary lasts until the end
  // of the full expression that made it.
  std::shared_ptr<BIGNUM> number_{BN_new(), BN_free};
};

inline BN_CTX* Scratch() {
  static BN_CTX* const context = BN_CTX_new();
  return context;
}

// Seeded, and rich in the limbs that make carries and bad quotient estimates.
inline EcBignum AwkwardNumber(size_t limbCount) {
  static std::mt19937 random(1);
  constexpr Limb kEdges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  std::vector<Limb> limbs(limbCount);
  for (Limb& limb : limbs) limb = random() % 3 ? kEdges[random() % std::size(kEdges)] : random();
  return {limbs.data(), limbs.size()};
}

}  // namespace zorv::tokmod
