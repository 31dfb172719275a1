// Points of y^2 + xy = x^3 + ax^2 + b, in affine coordinates (IEEE 1363-2000, A.10.2).

#include "tokmod/mechanisms/ec/ec_gf2m.h"
#include "tokmod/mechanisms/ec/ec_group.h"

namespace zorv::tokmod {
namespace {

// A field element that knows its field, so that the formulas read as they are published.
struct Element {
  Element operator+(const Element& other) const { return {group, EcGf2mAdd(value, other.value)}; }

  Element operator*(const Element& other) const {
    return {group, EcGf2mModMulArr(value, other.value, group->exponents)};
  }

  // No formula here divides by zero.
  Element operator/(const Element& other) const {
    return {group, EcGf2mModDiv(value, other.value, group->field).value_or(EcBignum())};
  }

  Element Squared() const { return {group, EcGf2mModSqrArr(value, group->exponents)}; }
  bool IsZero() const { return value.IsZero(); }

  const EcGroup* group;
  EcBignum value;
};

EcPoint Affine(const Element& x, const Element& y) { return {x.value, y.value, EcBignum(1)}; }

bool PrepareField(EcGroup& group) {
  group.exponents = EcGf2mPolyToArr(group.field);
  // EcGf2mModDiv needs the constant term, hence the odd test. x^4 + x + 1 gives the exponents 4,
  // 1, 0 and passes; x^4 + x^2 + x has three terms too but is even and fails.
  return group.field.IsOdd() && (group.exponents.size() == 3 || group.exponents.size() == 5);
}

bool IsOnCurve(const EcGroup& group, const EcBignum& xValue, const EcBignum& yValue) {
  // Elements of a field of degree m have at most m bits; longer values are refused, not reduced.
  if (std::max(EcBnNumBits(xValue), EcBnNumBits(yValue)) > group.exponents.front()) return false;
  const Element x{&group, xValue}, y{&group, yValue}, a{&group, group.a}, b{&group, group.b};
  // Adding is also subtracting here, so a zero sum means that the two sides of the equation are
  // equal.
  return ((y + x) * y + (x + a) * x.Squared() + b).IsZero();
}

EcPoint Add(const EcGroup& group, const EcPoint& p, const EcPoint& q) {
  if (EcPointIsAtInfinity(p)) return q;
  if (EcPointIsAtInfinity(q)) return p;
  const Element x0{&group, p.X}, y0{&group, p.Y}, x1{&group, q.X}, y1{&group, q.Y};
  const Element dx = x0 + x1, dy = y0 + y1;
  // With equal x, q is p or its inverse. Different y means the inverse, and x = 0 means a point
  // that is its own inverse; either way the sum is infinity.
  if (dx.IsZero() && (!dy.IsZero() || x1.IsZero())) return {};

  // If dx is still zero here the points are equal, so the tangent's slope replaces the chord's.
  const Element slope = dx.IsZero() ? y1 / x1 + x1 : dy / dx;
  const Element x2 = slope.Squared() + slope + dx + Element{&group, group.a};
  return Affine(x2, slope * (x1 + x2) + x2 + y1);
}

// Z is kept, so infinity stays at infinity.
EcPoint Invert(const EcGroup&, const EcPoint& p) { return {p.X, EcGf2mAdd(p.X, p.Y), p.Z}; }

void MakeAffine(const EcGroup&, std::span<EcPoint>) {}

// The Montgomery ladder of Lopez and Dahab, on x = X/Z alone; the two rungs differ by the point.
EcPoint Ladder(const EcGroup& group, const EcBignum& scalar, const EcPoint& point) {
  struct Rung {
    Element X, Z;
  };
  const Element x{&group, point.X}, y{&group, point.Y}, b{&group, group.b};
  const auto doubled = [&](const Rung& r) {
    const Element xx = r.X.Squared(), zz = r.Z.Squared();
    return Rung{xx.Squared() + b * zz.Squared(), xx * zz};
  };
  const auto added = [&](const Rung& r, const Rung& s) {
    const Element u = r.X * s.Z, v = s.X * r.Z, z = (u + v).Squared();
    return Rung{x * z + u * v, z};
  };

  const Rung start{x, {&group, EcBignum(1)}};
  // The rungs start as 1 and 2 times the point, which uses up the scalar's top bit, so the scalar
  // must not be zero. For 5 (binary 101) they go from (1, 2) to (2, 3) on the clear bit, then to
  // (5, 6) on the set one.
  Rung rungs[] = {start, doubled(start)};
  for (int bit = EcBnNumBits(scalar) - 1; bit-- > 0;) {
    const bool set = EcBnIsBitSet(scalar, bit);
    // The sum needs both old rungs, so it comes first; it overwrites the one that the doubling
    // does not read.
    rungs[!set] = added(rungs[0], rungs[1]);
    rungs[set] = doubled(rungs[set]);
  }

  const auto& [low, high] = rungs;
  if (low.Z.IsZero()) return {};
  // One more than the scalar gives infinity, so the result is the point's inverse.
  if (high.Z.IsZero()) return Invert(group, point);
  const Element resultX = low.X / low.Z, zz = low.Z * high.Z;
  const Element t = (low.X + x * low.Z) * (high.X + x * high.Z) + (x.Squared() + y) * zz;
  // Recovers y from both rungs. Dividing by x is possible because a point with x = 0 has order 2,
  // so one of the rungs was at infinity and has returned above.
  return Affine(resultX, (x + resultX) * t / (x * zz) + y);
}

EcPoint Multiply(const EcGroup& group, std::span<const EcTerm> terms) {
  EcPoint sum;
  for (const auto& [scalar, point] : terms) {
    if (scalar.IsZero() || EcPointIsAtInfinity(point)) continue;
    sum = Add(group, sum, Ladder(group, scalar, scalar.neg ? Invert(group, point) : point));
  }
  return sum;
}

}  // namespace

const EcGroupMethod EcGf2mSimpleMethod = {EcFieldType::Binary, PrepareField, IsOnCurve, Add, Invert,
                                          MakeAffine,          Multiply};

}  // namespace zorv::tokmod
