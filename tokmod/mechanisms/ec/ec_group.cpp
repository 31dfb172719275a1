/*
 * Builds curve groups from the table and gives callers one set of point operations for both kinds
 * of field. Each group carries a pointer to its EcGroupMethod, and the point functions forward to
 * it, so callers need not know which coordinates are in use. Encoding first makes a point affine;
 * decoding goes through EcPointSetAffine, so a finite point is accepted only if it passes the
 * method's curve test.
 */
#include "tokmod/mechanisms/ec/ec_group.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "tokmod/mechanisms/ec/ec_curve_table.h"

namespace zorv::tokmod {
namespace {

constexpr uint8_t kInfinityForm = 0x00;

EcBignum FromHex(std::string_view text) {
  EcBignum number;
  EcBnFromHex(number, text);
  return number;
}

std::optional<EcGroup> NewGroupWithBestMethod(const EcCurveData& curve) {
  const EcBignum field = FromHex(curve.field), a = FromHex(curve.a), b = FromHex(curve.b);
  if (curve.fieldType == EcFieldType::Binary) return EcGroupNew(EcGf2mSimpleMethod, field, a, b);
  // The NIST method refuses primes it does not suit; the general one is the fallback.
  if (auto group = EcGroupNew(EcGfpNistMethod, field, a, b)) return group;
  return EcGroupNew(EcGfpSimpleMethod, field, a, b);
}

}  // namespace

std::optional<EcGroup> EcGroupNew(const EcGroupMethod& method, const EcBignum& field,
                                  const EcBignum& a, const EcBignum& b) {
  // Only the address of the method is kept, so it must outlive the group. Generator, order and
  // cofactor stay empty here; EcGroupNewByCurveId fills them in.
  EcGroup group{.method = &method, .field = field, .a = a, .b = b};
  if (!method.prepareField(group)) return {};
  return group;
}

std::optional<EcGroup> EcGroupNewByCurveId(int id) {
  const auto curve = std::ranges::find(EcCurveTable, id, &EcCurveData::id);
  if (curve == EcCurveTable.end()) return {};
  std::optional<EcGroup> group = NewGroupWithBestMethod(*curve);
  if (!group) return {};
  group->generator = {FromHex(curve->x), FromHex(curve->y), EcBignum(1)};
  group->order = FromHex(curve->order);
  group->cofactor = EcBignum(curve->cofactor);
  group->curveId = id;
  return group;
}

size_t EcFieldLength(const EcGroup& group) {
  const bool prime = group.method->fieldType == EcFieldType::Prime;
  // A polynomial of degree m has m + 1 bits but its elements at most m, so the degree is used: for
  // degree 8 an element takes one byte, not two.
  return ((prime ? EcBnNumBits(group.field) : group.exponents.front()) + 7) / 8;
}

size_t EcOrderLength(const EcGroup& group) { return (EcBnNumBits(group.order) + 7) / 8; }

std::optional<EcPoint> EcPointSetAffine(const EcGroup& group, const EcBignum& x,
                                        const EcBignum& y) {
  if (!group.method->isOnCurve(group, x, y)) return {};
  return EcPoint{x, y, EcBignum(1)};
}

std::optional<EcPoint> EcPointGetAffine(const EcGroup& group, EcPoint point) {
  if (EcPointIsAtInfinity(point)) return {};
  // Works on the by-value copy, so the caller's point keeps its coordinates.
  if (!point.Z.IsOne()) EcPointsMakeAffine(group, {&point, 1});
  return point;
}

void EcPointsMakeAffine(const EcGroup& group, std::span<EcPoint> points) {
  group.method->makeAffine(group, points);
}

EcPoint EcPointAdd(const EcGroup& group, const EcPoint& a, const EcPoint& b) {
  return group.method->add(group, a, b);
}

EcPoint EcPointDbl(const EcGroup& group, const EcPoint& point) {
  // Each method's add must therefore accept equal operands.
  return EcPointAdd(group, point, point);
}

EcPoint EcPointInvert(const EcGroup& group, const EcPoint& point) {
  return group.method->invert(group, point);
}

EcPoint EcPointMul(const EcGroup& group, const EcBignum& scalar, const EcPoint& point) {
  // An EcTerm only refers to its scalar and point, so both must live until the call returns.
  return EcPointsMul(group, {{scalar, point}});
}

EcPoint EcPointsMul(const EcGroup& group, std::initializer_list<EcTerm> terms) {
  return group.method->multiply(group, terms);
}

Bytes EcPointToOctets(const EcGroup& group, const EcPoint& point) {
  const std::optional<EcPoint> affine = EcPointGetAffine(group, point);
  // Infinity has no affine coordinates and is written as a single byte.
  if (!affine) return {kInfinityForm};
  const size_t length = EcFieldLength(group);
  return ByteWriter()
      .U8(kEcUncompressedForm)
      .Put(EcBnToBin(affine->X, length))
      .Put(EcBnToBin(affine->Y, length))
      .Take();
}

std::optional<EcPoint> EcPointFromOctets(const EcGroup& group, ByteView octets) {
  ByteReader in(octets);
  uint8_t form;
  ByteView x, y;
  if (!in.U8(form)) return {};
  // Infinity is a successful result, so callers that need a finite point must test for it. A zero
  // byte with more data after it falls through and is refused below.
  if (form == kInfinityForm && in.Empty()) return EcPoint{};
  const size_t length = EcFieldLength(group);
  // The input must end exactly after y; short input and trailing bytes are both refused.
  if (form != kEcUncompressedForm || !in.Take(length, x) || !in.Take(length, y) || !in.Empty()) {
    return {};
  }
  return EcPointSetAffine(group, EcBnFromBin(x), EcBnFromBin(y));
}

}  // namespace zorv::tokmod
