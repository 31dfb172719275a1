/*
 * Brings results into the range of a modulus, and inverts with shifts, additions and subtractions
 * alone. Sums, differences and products are computed in full and then reduced by EcBnNnMod, which
 * divides only when the number is not already smaller than the modulus.
 */
#include "tokmod/mechanisms/ec/ec_modular.h"

#include "tokmod/mechanisms/ec/nist_field.h"

namespace zorv::tokmod {
namespace {

constexpr int kMaxInverseBits = 2048;

template <void (*Operation)(EcBignum&, const EcBignum&, const EcBignum&)>
EcBignum Reduced(const EcBignum& a, const EcBignum& b, const EcBignum& m) {
  EcBignum r;
  Operation(r, a, b);
  return EcBnNnMod(r, m);
}

void Halve(Limb* limbs, size_t count, Limb topBit) {
  for (size_t i = 0; i < count; ++i) {
    limbs[i] = limbs[i] >> 1 | (i + 1 < count ? limbs[i + 1] : topBit) << (kLimbBits - 1);
  }
}

// One side of the binary inversion: value = factor * a (mod m), both at the modulus's width.
struct InversionSide {
  InversionSide(const EcBignum& start, Limb startFactor, size_t width)
      : value(start.limbs), factor(EcBignum(startFactor).limbs) {
    value.Resize(width);
    factor.Resize(width);
  }

  // Halving value means halving factor too. An odd factor first gains the odd m, which makes it
  // even within the same residue: with m = 13, 5 becomes 18, then 9. The sum may outgrow the
  // width, so its carry returns as the top bit. A zero value would loop forever.
  void MakeOdd(const LimbVector& m) {
    for (; !(value[0] & 1); Halve(value.Data(), m.Size(), 0)) {
      const Limb carry =
          factor[0] & 1 ? AddLimbs(factor.Data(), factor.Data(), m.Data(), m.Size()) : 0;
      Halve(factor.Data(), m.Size(), carry);
    }
  }

  // Needs the larger value on this side. Both are odd, so the difference is even and MakeOdd can
  // shrink it.
  void Subtract(const InversionSide& other, const LimbVector& m) {
    SubLimbs(value.Data(), value.Data(), other.value.Data(), m.Size());
    if (SubLimbs(factor.Data(), factor.Data(), other.factor.Data(), m.Size())) {
      AddLimbs(factor.Data(), factor.Data(), m.Data(), m.Size());
    }
  }

  LimbVector value, factor;
};

template <typename Field>
EcBignum NistMod(const EcBignum& a) {
  typename Field::Product wide{};
  // Folding takes only a non-negative number of at most twice the prime's width; others go through
  // the division.
  if (a.neg || a.limbs.Size() > wide.size()) return EcBnNnMod(a, Field::Prime());
  std::copy_n(a.limbs.Data(), a.limbs.Size(), wide.begin());
  return Field::Store(Field::Reduce(wide));
}

}  // namespace

EcBignum EcBnNnMod(const EcBignum& a, const EcBignum& m) {
  EcBignum r = a;
  if (EcBnCmpAbs(a, m) >= 0 && !EcBnDiv(nullptr, &r, a, m)) return a;
  // The remainder keeps the sign of a: -7 modulo 5 leaves -2, then gives 3.
  if (r.neg) (m.neg ? EcBnSub : EcBnAdd)(r, r, m);
  return r;
}

EcBignum EcBnModAdd(const EcBignum& a, const EcBignum& b, const EcBignum& m) {
  return Reduced<EcBnAdd>(a, b, m);
}

EcBignum EcBnModSub(const EcBignum& a, const EcBignum& b, const EcBignum& m) {
  return Reduced<EcBnSub>(a, b, m);
}

EcBignum EcBnModMul(const EcBignum& a, const EcBignum& b, const EcBignum& m) {
  return Reduced<EcBnMul>(a, b, m);
}

std::optional<EcBignum> EcBnModInverse(const EcBignum& a, const EcBignum& m) {
  if (!m.IsOdd() || EcBnNumBits(m) > kMaxInverseBits) return {};
  const EcBignum residue = EcBnNnMod(a, m);
  if (residue.IsZero()) return {};

  const size_t width = m.limbs.Size();
  // m = 0 * a (mod m), hence the factor 0 for v.
  InversionSide u(residue, 1, width), v(m, 0, width);
  while (true) {
    u.MakeOdd(m.limbs);
    v.MakeOdd(m.limbs);
    const int order = CompareLimbs(u.value.Data(), v.value.Data(), width);
    if (order == 0) break;
    order > 0 ? u.Subtract(v, m.limbs) : v.Subtract(u, m.limbs);
  }
  // Both sides now hold the greatest common divisor, and only 1 allows an inverse. For a = 3 and m
  // = 7 both end at value 1 with factor 5, and 3 * 5 = 15 = 1 (mod 7).
  if (!EcBignum(u.value.Data(), width).IsOne()) return {};
  return EcBignum(u.factor.Data(), width);
}

EcBignum EcBnNistMod192(const EcBignum& a) { return NistMod<P192Field>(a); }
EcBignum EcBnNistMod256(const EcBignum& a) { return NistMod<P256Field>(a); }

}  // namespace zorv::tokmod
