/*
 * Reduces products modulo two fixed primes by adding and subtracting limbs instead of dividing.
 * Add, Sub and Reduce return residues below the prime, which gives each residue a single form, so
 * that arrays can be compared with == and one correction is enough after a sum or difference.
 */
#pragma once

#include <array>
#include <utility>

#include "tokmod/mechanisms/ec/ec_bignum.h"

namespace zorv::tokmod {

// The fast reductions of FIPS 186-4, appendix D.2. Row i of kFold says how often each limb of a
// product's upper half counts towards limb i of the result.

struct P192 {
  // 2^192 - 2^64 - 1, least significant limb first. Column 0 of kFold is therefore 2^192 = 2^64 +
  // 1, with ones in rows 0 and 2.
  static constexpr std::array<Limb, 6> kPrime = {~0u, ~0u, ~1u, ~0u, ~0u, ~0u};
  static constexpr int8_t kFold[6][6] = {
      {1, 0, 0, 0, 1, 0},  //
      {0, 1, 0, 0, 0, 1},  //
      {1, 0, 1, 0, 1, 0},  //
      {0, 1, 0, 1, 0, 1},  //
      {0, 0, 1, 0, 1, 0},  //
      {0, 0, 0, 1, 0, 1},
  };
};

struct P256 {
  // 2^256 - 2^224 + 2^192 + 2^96 - 1. Column 0 of kFold is 2^224 - 2^192 - 2^96 + 1, which is
  // where the negative entries come from.
  static constexpr std::array<Limb, 8> kPrime = {~0u, ~0u, ~0u, 0, 0, 0, 1, ~0u};
  static constexpr int8_t kFold[8][8] = {
      {1, 1, 0, -1, -1, -1, -1, 0},  //
      {0, 1, 1, 0, -1, -1, -1, -1},  //
      {0, 0, 1, 1, 0, -1, -1, -1},   //
      {-1, -1, 0, 2, 2, 1, 0, -1},   //
      {0, -1, -1, 0, 2, 2, 1, 0},    //
      {0, 0, -1, -1, 0, 2, 2, 1},    //
      {-1, -1, 0, 0, 0, 1, 3, 2},    //
      {1, 0, -1, -1, -1, -1, 0, 3},
  };
};

// Residues of a fixed width, for the curve arithmetic's inner loops.
template <typename Curve>
struct NistField {
  static constexpr size_t kLimbs = Curve::kPrime.size();
  using Element = std::array<Limb, kLimbs>;
  using Product = std::array<Limb, 2 * kLimbs>;

  static EcBignum Prime() { return Store(Curve::kPrime); }

  // Takes a number below the prime.
  static Element Load(const EcBignum& a) {
    Element element{};
    std::copy_n(a.limbs.Data(), std::min(a.limbs.Size(), kLimbs), element.begin());
    return element;
  }

  static EcBignum Store(const Element& a) { return {a.data(), kLimbs}; }

  static Element Add(const Element& a, const Element& b) {
    Element sum;
    // The sum is below twice the prime. A carry means it passed the width although its limbs may
    // look small; the borrow of the subtraction then cancels that carry.
    SubtractPrimeOnce(sum, AddLimbs(sum.data(), a.data(), b.data(), kLimbs));
    return sum;
  }

  static Element Sub(const Element& a, const Element& b) {
    Element difference;
    // A borrow means a < b; adding the prime wraps the limbs back into range.
    if (SubLimbs(difference.data(), a.data(), b.data(), kLimbs)) {
      AddLimbs(difference.data(), difference.data(), Curve::kPrime.data(), kLimbs);
    }
    return difference;
  }

  static Element Mul(const Element& a, const Element& b) {
    Product product{};
    MulLimbs(product.data(), a.data(), kLimbs, b.data(), kLimbs);
    return Reduce(product);
  }

  static Element Reduce(const Product& wide) {
    Element r;
    int64_t carry = 0;
#pragma GCC unroll 8
    for (size_t i = 0; i < kLimbs; ++i, carry >>= kLimbBits) {
      // The carry is signed because rows can sum to a negative number, and the shift keeps that
      // sign for the next limb.
      carry += wide[i];
#pragma GCC unroll 8
      for (size_t j = 0; j < kLimbs; ++j) carry += Curve::kFold[i][j] * int64_t{wide[kLimbs + j]};
      r[i] = static_cast<Limb>(carry);
    }
    // What is carried out, or borrowed, is one more upper limb.
    while (const auto overflow = static_cast<int32_t>(std::exchange(carry, 0))) {
#pragma GCC unroll 8
      for (size_t i = 0; i < kLimbs; ++i, carry >>= kLimbBits) {
        // Column 0 is the weight of the limb just above the top. For P-192 an overflow of 2 adds 2
        // to limbs 0 and 2; a negative one subtracts. Another pass follows if this one carries out
        // again.
        carry += int64_t{r[i]} + Curve::kFold[i][0] * overflow;
        r[i] = static_cast<Limb>(carry);
      }
    }
    // The value now fits the width, which is less than twice the prime, so one subtraction
    // completes the reduction.
    SubtractPrimeOnce(r, false);
    return r;
  }

 private:
  static void SubtractPrimeOnce(Element& a, bool overflowed) {
    if (overflowed || CompareLimbs(a.data(), Curve::kPrime.data(), kLimbs) >= 0) {
      SubLimbs(a.data(), a.data(), Curve::kPrime.data(), kLimbs);
    }
  }
};

using P192Field = NistField<P192>;
using P256Field = NistField<P256>;

}  // namespace zorv::tokmod
