/*
 * Does arithmetic in a binary field, with a polynomial's coefficients packed as the bits of an
 * EcBignum. Multiplying and squaring first build the unreduced product limb by limb, then
 * EcGf2mModArr folds it back below the field's degree using only the exponents. Division takes the
 * polynomial itself and derives the exponents from it, and inversion is a division of one.
 */
#include "tokmod/mechanisms/ec/ec_gf2m.h"

namespace zorv::tokmod {
namespace {

// Multiplies without carries, three bits of b at a time, from a table of a times 0 to 7. For 3
// times 3, entry 3 is (3 << 1) ^ 3 = 5, which is (x + 1)^2 = x^2 + 1.
DoubleLimb CarrylessProduct(Limb a, Limb b) {
  constexpr int kWindow = 3;
  DoubleLimb multiples[1 << kWindow] = {};
  for (size_t i = 1; i < std::size(multiples); ++i) {
    multiples[i] = multiples[i / 2] << 1 ^ (i & 1 ? a : 0);
  }
  DoubleLimb product = 0;
  for (int shift = 0; shift < kLimbBits; shift += kWindow) {
    product ^= multiples[b >> shift & ((1 << kWindow) - 1)] << shift;
  }
  return product;
}

// Bit i moves to bit 2i.
DoubleLimb Spread(Limb a) {
  constexpr uint8_t kSpreadNibble[] = {0, 1, 4, 5, 16, 17, 20, 21, 64, 65, 68, 69, 80, 81, 84, 85};
  DoubleLimb square = 0;
  for (int shift = 0; shift < kLimbBits; shift += 4) {
    square |= DoubleLimb{kSpreadNibble[a >> shift & 0x0F]} << 2 * shift;
  }
  return square;
}

void AddAt(LimbVector& limbs, size_t index, DoubleLimb pair) {
  limbs[index] ^= static_cast<Limb>(pair);
  // The high half is skipped when zero, because index + 1 may then lie past the last limb.
  if (const auto high = static_cast<Limb>(pair >> kLimbBits)) limbs[index + 1] ^= high;
}

}  // namespace

std::vector<int> EcGf2mPolyToArr(const EcBignum& a) {
  std::vector<int> exponents;
  for (int bit = EcBnNumBits(a); bit-- > 0;) {
    if (EcBnIsBitSet(a, bit)) exponents.push_back(bit);
  }
  return exponents;
}

EcBignum EcGf2mAdd(const EcBignum& a, const EcBignum& b) {
  EcBignum sum = a;
  sum.limbs.Resize(std::max(a.limbs.Size(), b.limbs.Size()));
  for (size_t i = 0; i < b.limbs.Size(); ++i) sum.limbs[i] ^= b.limbs[i];
  // Equal top bits cancel, so the sum can be shorter than both operands.
  sum.Normalize();
  return sum;
}

EcBignum EcGf2mModArr(EcBignum a, Gf2mExponents exponents) {
  const int degree = exponents.front();
  while (EcBnNumBits(a) > degree) {
    // Adds the multiple of the polynomial that clears the top limb's bits from the degree upwards.
    const int top = a.limbs.Size() - 1, from = std::max(top * kLimbBits, degree);
    // Read before the loop changes the top limb. With exponents 4, 1, 0 and a = x^5 (32), the
    // excess is 2; adding 2 << 4, 2 << 1 and 2 leaves 6, which is x^2 + x. Folded bits may land at
    // or above the degree again, hence the outer loop.
    const DoubleLimb excess = a.limbs[top] >> from % kLimbBits;
    for (int exponent : exponents) {
      const int bit = from - degree + exponent;
      AddAt(a.limbs, bit / kLimbBits, excess << bit % kLimbBits);
    }
    a.Normalize();
  }
  return a;
}

EcBignum EcGf2mModMulArr(const EcBignum& a, const EcBignum& b, Gf2mExponents exponents) {
  EcBignum product;
  product.limbs.Resize(a.limbs.Size() + b.limbs.Size());
  for (size_t i = 0; i < a.limbs.Size(); ++i) {
    for (size_t j = 0; j < b.limbs.Size(); ++j) {
      AddAt(product.limbs, i + j, CarrylessProduct(a.limbs[i], b.limbs[j]));
    }
  }
  product.Normalize();
  return EcGf2mModArr(product, exponents);
}

EcBignum EcGf2mModSqrArr(const EcBignum& a, Gf2mExponents exponents) {
  EcBignum square;
  square.limbs.Resize(2 * a.limbs.Size());
  // Squaring has no cross terms over GF(2), so each limb is spread on its own.
  for (size_t i = 0; i < a.limbs.Size(); ++i) AddAt(square.limbs, 2 * i, Spread(a.limbs[i]));
  square.Normalize();
  return EcGf2mModArr(square, exponents);
}

std::optional<EcBignum> EcGf2mModInv(const EcBignum& a, const EcBignum& polynomial) {
  return EcGf2mModDiv(EcBignum(1), a, polynomial);
}

// The binary algorithm, which keeps u * a = x * b and v * a = y * b.
std::optional<EcBignum> EcGf2mModDiv(const EcBignum& a, const EcBignum& b,
                                     const EcBignum& polynomial) {
  // An even polynomial could not make an odd x even in the halving step below.
  if (!polynomial.IsOdd()) return {};
  const std::vector<int> exponents = EcGf2mPolyToArr(polynomial);
  EcBignum u = EcGf2mModArr(b, exponents), x = EcGf2mModArr(a, exponents), v = polynomial, y;
  while (!u.IsZero()) {
    for (; !u.IsOdd(); EcBnRShift(u, u, 1)) {
      // Adding the polynomial does not change x in the field. For 1 / 2 modulo 11 (x^3 + x + 1), x
      // = 1 becomes (1 ^ 11) >> 1 = 5 while u drops to 1, so the answer is 5.
      EcBnRShift(x, x.IsOdd() ? EcGf2mAdd(x, polynomial) : x, 1);
    }
    if (u.IsOne()) return x;
    if (EcBnNumBits(u) < EcBnNumBits(v)) {
      std::swap(u, v);
      std::swap(x, y);
    }
    // Both are odd here, so the sum is even and the next round can halve it. If u and v share a
    // factor, u ends at zero and there is no quotient.
    u = EcGf2mAdd(u, v);
    x = EcGf2mAdd(x, y);
  }
  return {};
}

}  // namespace zorv::tokmod
