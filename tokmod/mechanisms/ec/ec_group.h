#pragma once

#include <optional>
#include <span>
#include <vector>

#include "tokmod/mechanisms/ec/ec_bignum.h"

namespace zorv::tokmod {

inline constexpr int kEcCurveP192 = 409;
inline constexpr int kEcCurveP256 = 415;

enum class EcFieldType { Prime = 406, Binary = 407 };

// Jacobian coordinates in a prime field (x = X/Z^2, y = Y/Z^3); affine with Z = 1 in a binary
// field. Z = 0, as in a new point, is the point at infinity.
struct EcPoint {
  EcBignum X, Y, Z;
};

struct EcGroupMethod;

// A curve. It never changes once made, so threads may share it.
struct EcGroup {
  const EcGroupMethod* method;
  EcBignum field;              // the prime, or the reduction polynomial
  std::vector<int> exponents;  // of the reduction polynomial
  EcBignum a, b;
  EcPoint generator;
  EcBignum order, cofactor;
  int curveId = 0;
};

// One summand of a sum of multiples.
struct EcTerm {
  const EcBignum& scalar;
  const EcPoint& point;
};

// The arithmetic of one kind of field.
struct EcGroupMethod {
  EcFieldType fieldType;
  // Whether the field suits this method; also fills what the method keeps in the group.
  bool (*prepareField)(EcGroup&);
  // Whether both are field elements that satisfy the curve's equation.
  bool (*isOnCurve)(const EcGroup&, const EcBignum& x, const EcBignum& y);
  EcPoint (*add)(const EcGroup&, const EcPoint&, const EcPoint&);
  EcPoint (*invert)(const EcGroup&, const EcPoint&);
  void (*makeAffine)(const EcGroup&, std::span<EcPoint>);
  EcPoint (*multiply)(const EcGroup&, std::span<const EcTerm>);
};

extern const EcGroupMethod EcGfpSimpleMethod;   // any odd prime
extern const EcGroupMethod EcGfpNistMethod;     // the primes of P-192 and P-256
extern const EcGroupMethod EcGf2mSimpleMethod;  // trinomials and pentanomials

// Nothing when the field does not suit the method.
std::optional<EcGroup> EcGroupNew(const EcGroupMethod& method, const EcBignum& field,
                                  const EcBignum& a, const EcBignum& b);

// Nothing for an unknown id.
std::optional<EcGroup> EcGroupNewByCurveId(int id);

// In bytes.
size_t EcFieldLength(const EcGroup& group);
size_t EcOrderLength(const EcGroup& group);

inline bool EcPointIsAtInfinity(const EcPoint& point) { return point.Z.IsZero(); }

// Nothing unless the coordinates are those of a point of the curve.
std::optional<EcPoint> EcPointSetAffine(const EcGroup& group, const EcBignum& x, const EcBignum& y);

// The same point with Z = 1; nothing at infinity.
std::optional<EcPoint> EcPointGetAffine(const EcGroup& group, EcPoint point);

// Points at infinity stay as they are.
void EcPointsMakeAffine(const EcGroup& group, std::span<EcPoint> points);

EcPoint EcPointAdd(const EcGroup& group, const EcPoint& a, const EcPoint& b);
EcPoint EcPointDbl(const EcGroup& group, const EcPoint& point);
EcPoint EcPointInvert(const EcGroup& group, const EcPoint& point);

// The time taken depends on the scalars.
EcPoint EcPointMul(const EcGroup& group, const EcBignum& scalar, const EcPoint& point);
EcPoint EcPointsMul(const EcGroup& group, std::initializer_list<EcTerm> terms);

// The uncompressed form of SEC 1, section 2.3.3; no other form is read.
inline constexpr uint8_t kEcUncompressedForm = 0x04;
Bytes EcPointToOctets(const EcGroup& group, const EcPoint& point);
std::optional<EcPoint> EcPointFromOctets(const EcGroup& group, ByteView octets);

}  // namespace zorv::tokmod
