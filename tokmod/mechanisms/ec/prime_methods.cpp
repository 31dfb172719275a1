/*
 * Supplies two tables of point operations for curves over prime fields, one for a general odd
 * modulus and one for the two NIST primes. PrepareField tells whether a policy accepts the group's
 * field; after that, each curve operation passes a generic lambda to WithCurve, which builds the
 * curve for that one call. The lambda is compiled for each field type, so field operations in the
 * loops are direct calls.
 */
#include "tokmod/mechanisms/ec/ec_wnaf.h"
#include "tokmod/mechanisms/ec/jacobian_curve.h"
#include "tokmod/mechanisms/ec/nist_field.h"

namespace zorv::tokmod {
namespace {

struct AnyPrimeField {
  using Element = EcBignum;

  // Load and Store hand back their argument itself, so a result that must outlive the argument has
  // to be copied, as JacobianCurve does with one_ and a_.
  static const Element& Load(const EcBignum& a) { return a; }
  static const EcBignum& Store(const Element& a) { return a; }
  Element Add(const Element& a, const Element& b) const { return EcBnModAdd(a, b, prime); }
  Element Sub(const Element& a, const Element& b) const { return EcBnModSub(a, b, prime); }
  Element Mul(const Element& a, const Element& b) const { return EcBnModMul(a, b, prime); }

  const EcBignum& prime;
};

// Each policy hands an action the curve over its field.

struct Simple {
  // EcBnModInverse handles only odd moduli, and modulo 1 there would be no residue but zero.
  static bool PrepareField(EcGroup& group) { return group.field.IsOdd() && !group.field.IsOne(); }

  static auto WithCurve(const EcGroup& group, auto action) {
    return action(JacobianCurve(AnyPrimeField{group.field}, group));
  }
};

struct Nist {
  static bool PrepareField(EcGroup& group) {
    return group.field == P192Field::Prime() || group.field == P256Field::Prime();
  }

  static auto WithCurve(const EcGroup& group, auto action) {
    // The limb count alone, 6 or 8, tells the primes apart. That holds only for a group whose
    // field PrepareField has accepted.
    return group.field.limbs.Size() == P192Field::kLimbs
               ? action(JacobianCurve(P192Field(), group))
               : action(JacobianCurve(P256Field(), group));
  }
};

template <typename Policy>
struct PrimeMethod {
  static bool IsOnCurve(const EcGroup& group, const EcBignum& x, const EcBignum& y) {
    const auto isElement = [&](const EcBignum& a) {
      return !a.neg && EcBnCmpAbs(a, group.field) < 0;
    };
    // The range checks must come first: Contains expects residues, and a fixed-width Load would
    // cut off the upper limbs of a longer number.
    return isElement(x) && isElement(y) &&
           Policy::WithCurve(group, [&](const auto& curve) { return curve.Contains(x, y); });
  }

  static EcPoint Add(const EcGroup& group, const EcPoint& a, const EcPoint& b) {
    return Policy::WithCurve(group, [&](const auto& curve) {
      return curve.Store(curve.Add(curve.Load(a), curve.Load(b)));
    });
  }

  static EcPoint Invert(const EcGroup& group, const EcPoint& a) {
    // Needs no curve, only 0 - Y in the field. Z is unchanged, so infinity stays infinity.
    return {a.X, EcBnModSub({}, a.Y, group.field), a.Z};
  }

  static void MakeAffine(const EcGroup& group, std::span<EcPoint> points) {
    Policy::WithCurve(group, [&]<typename Curve>(const Curve& curve) {
      // The batch is inverted in the field's own form, then written back in the same order.
      std::vector<typename Curve::Point> loaded;
      for (const EcPoint& point : points) loaded.push_back(curve.Load(point));
      curve.MakeAffine(loaded);
      for (size_t i = 0; i < points.size(); ++i) points[i] = curve.Store(loaded[i]);
    });
  }

  static EcPoint Multiply(const EcGroup& group, std::span<const EcTerm> terms) {
    return Policy::WithCurve(group, [&](const auto& curve) { return EcWnafMul(curve, terms); });
  }

  // The entries are matched by position, so they must follow the order of EcGroupMethod's members.
  static constexpr EcGroupMethod kTable = {
      EcFieldType::Prime, Policy::PrepareField, IsOnCurve, Add, Invert, MakeAffine, Multiply};
};

}  // namespace

const EcGroupMethod EcGfpSimpleMethod = PrimeMethod<Simple>::kTable;
const EcGroupMethod EcGfpNistMethod = PrimeMethod<Nist>::kTable;

}  // namespace zorv::tokmod
