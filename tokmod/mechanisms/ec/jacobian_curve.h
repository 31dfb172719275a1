/*
 * Adds and doubles points without inversions by letting (X, Y, Z) stand for x = X/Z^2 and y =
 * Y/Z^3. Callers load points into field elements, compute, and store the result; MakeAffine brings
 * a batch to Z = 1, which makes later additions cheaper. The curve keeps a reference to its group,
 * so the group must outlive it.
 */
#pragma once

#include "tokmod/mechanisms/ec/ec_group.h"
#include "tokmod/mechanisms/ec/ec_modular.h"

namespace zorv::tokmod {

// Points of y^2 = x^3 + ax + b in Jacobian coordinates (IEEE 1363-2000, A.10.4 and A.10.5), over a
// Field that has Element, Load, Store, Add, Sub and Mul.
template <typename Field>
class JacobianCurve {
 public:
  using Element = typename Field::Element;

  struct Point {
    bool IsAtInfinity() const { return Z == Element{}; }

    Element X{}, Y{}, Z{};
  };

  JacobianCurve(Field field, const EcGroup& group)
      : f_(field),
        group_(group),
        one_(f_.Load(EcBignum(1))),
        a_(f_.Load(group.a)),
        aIsMinusThree_(f_.Add(a_, Thrice(one_)) == Element{}) {}

  Point Load(const EcPoint& p) const { return {f_.Load(p.X), f_.Load(p.Y), f_.Load(p.Z)}; }
  EcPoint Store(const Point& p) const { return {f_.Store(p.X), f_.Store(p.Y), f_.Store(p.Z)}; }

  bool Contains(const EcBignum& affineX, const EcBignum& affineY) const {
    // The right side is computed as (x^2 + a) * x + b. Both coordinates must already be below the
    // prime.
    const Element x = f_.Load(affineX);
    return Square(f_.Load(affineY)) == f_.Add(f_.Mul(f_.Add(Square(x), a_), x), f_.Load(group_.b));
  }

  Point Invert(const Point& p) const { return {p.X, f_.Sub({}, p.Y), p.Z}; }

  Point Double(const Point& p) const {
    if (p.IsAtInfinity()) return {};
    const Element zz = Square(p.Z);
    // m is 3X^2 + aZ^4. With a = -3 this factors into 3(X + Z^2)(X - Z^2), which saves
    // multiplications.
    const Element m = aIsMinusThree_ ? Thrice(f_.Mul(f_.Add(p.X, zz), f_.Sub(p.X, zz)))
                                     : f_.Add(Thrice(Square(p.X)), f_.Mul(a_, Square(zz)));
    const Element y2 = Twice(p.Y), yy2 = f_.Mul(y2, p.Y);
    const Element s = Twice(f_.Mul(p.X, yy2));
    const Element x = f_.Sub(Square(m), Twice(s));
    // The new Z is 2YZ, so a point with Y = 0 doubles to infinity without a case of its own.
    return {x, f_.Sub(f_.Mul(m, f_.Sub(s, x)), Twice(Square(yy2))), f_.Mul(y2, p.Z)};
  }

  Point Add(const Point& p, const Point& q) const {
    if (p.IsAtInfinity()) return q;
    if (q.IsAtInfinity()) return p;
    // Brings both points to the common denominator Z1 * Z2, so that their X and Y can be compared
    // directly.
    const Point u = Scaled(p, q.Z), v = Scaled(q, p.Z);
    const Element h = f_.Sub(v.X, u.X), r = f_.Sub(v.Y, u.Y);
    // Equal x means the same point or its opposite. The formulas below would give Z = 0 for both,
    // so the first must go to Double.
    if (h == Element{}) return r == Element{} ? Double(p) : Point{};

    const Element hh = Square(h), hhh = f_.Mul(hh, h), w = f_.Mul(u.X, hh);
    const Element x = f_.Sub(f_.Sub(Square(r), hhh), Twice(w));
    const Element z = f_.Mul(q.Z == one_ ? p.Z : f_.Mul(p.Z, q.Z), h);
    return {x, f_.Sub(f_.Mul(r, f_.Sub(w, x)), f_.Mul(u.Y, hhh)), z};
  }

  // One inversion serves all the points.
  void MakeAffine(std::span<Point> points) const {
    std::vector<Element> productsBefore;
    Element product = one_;
    for (const Point& p : points) {
      productsBefore.push_back(product);
      // A zero Z would wipe out the whole product, so infinity is left out; its entry above still
      // keeps the indices aligned.
      if (!p.IsAtInfinity()) product = f_.Mul(product, p.Z);
    }
    Element inverse = f_.Load(EcBnModInverse(f_.Store(product), group_.field).value_or(EcBignum()));
    for (size_t i = points.size(); i-- > 0;) {
      if (points[i].IsAtInfinity()) continue;
      const Element z = points[i].Z;
      // The inverse of the product so far, times the product of the earlier Zs, is 1/Z of this
      // point. For Zs 2 and 3 modulo 7 the product is 6, its inverse 6; 6 * 2 = 5 inverts 3, then
      // 6 * 3 = 4 inverts 2.
      points[i] = Scaled(points[i], f_.Mul(inverse, productsBefore[i]));
      inverse = f_.Mul(inverse, z);
    }
  }

 private:
  Element Twice(const Element& a) const { return f_.Add(a, a); }
  Element Thrice(const Element& a) const { return f_.Add(Twice(a), a); }
  Element Square(const Element& a) const { return f_.Mul(a, a); }

  // X * factor^2 and Y * factor^3, as an affine pair.
  Point Scaled(const Point& p, const Element& factor) const {
    if (factor == one_) return {p.X, p.Y, one_};
    const Element square = Square(factor);
    return {f_.Mul(p.X, square), f_.Mul(p.Y, f_.Mul(square, factor)), one_};
  }

  // The order of these members matters: one_ and a_ are loaded through f_, and aIsMinusThree_ is
  // computed from all three.
  Field f_;
  const EcGroup& group_;
  Element one_, a_;
  bool aIsMinusThree_;
};

}  // namespace zorv::tokmod
