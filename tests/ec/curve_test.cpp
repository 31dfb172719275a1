/*
 * Checks the named curves and the point arithmetic against OpenSSL. Points are compared in their
 * uncompressed octet form, because the same point can have many projective coordinates.
 * TheirMultiple supplies the expected octets for a multiple of the generator, and further tests
 * cover the special cases of the group law and the refusal of malformed points.
 */
#include <gtest/gtest.h>
#include <openssl/ec.h>

#include "base/unique_resource.h"
#include "tests/ec/openssl_numbers.h"
#include "tokmod/mechanisms/ec/ec_curve_table.h"

namespace zorv::tokmod {
namespace {

// The point at infinity is encoded as a single zero octet.
const Bytes kInfinity = {0};

// The curve ids are OpenSSL's too.
Bytes TheirMultiple(int curveId, const EcBignum& scalar) {
  const UniqueResource<EC_GROUP*, EC_GROUP_free> group(EC_GROUP_new_by_curve_name(curveId));
  const UniqueResource<EC_POINT*, EC_POINT_free> point(EC_POINT_new(group.Get()));
  EXPECT_TRUE(EC_POINT_mul(group.Get(), point.Get(), Bn(scalar), nullptr, nullptr, Scratch()));
  // The largest field has 571 bits, or 72 bytes, so a point takes at most 1 + 2 * 72 = 145 octets.
  // The buffer is then cut to the length written.
  Bytes octets(200);
  octets.resize(EC_POINT_point2oct(group.Get(), point.Get(), POINT_CONVERSION_UNCOMPRESSED,
                                   octets.data(), octets.size(), Scratch()));
  return octets;
}

TEST(EcCurves, EveryNamedCurveAgreesWithOpenSsl) {
  // The fixed count makes a lost or added table entry show up, which the loop alone would not
  // notice.
  ASSERT_EQ(EcCurveTable.size(), 67u);
  for (const EcCurveData& curve : EcCurveTable) {
    SCOPED_TRACE(curve.id);
    const EcGroup group = EcGroupNewByCurveId(curve.id).value();
    const EcPoint& g = group.generator;
    EXPECT_TRUE(EcPointSetAffine(group, g.X, g.Y));
    // The order times the generator must be infinity, which ties the order, the generator and the
    // curve constants together.
    EXPECT_TRUE(EcPointIsAtInfinity(EcPointMul(group, group.order, g)));

    const EcBignum scalar = AwkwardNumber(group.order.limbs.Size() - 1);
    const Bytes octets = EcPointToOctets(group, EcPointMul(group, scalar, g));
    EXPECT_EQ(octets, TheirMultiple(curve.id, scalar));
    EXPECT_EQ(EcPointToOctets(group, EcPointFromOctets(group, octets).value()), octets);
  }
  EXPECT_EQ(EcGroupNewByCurveId(kEcCurveP256)->method, &EcGfpNistMethod);
  EXPECT_FALSE(EcGroupNewByCurveId(0));
}

TEST(EcCurves, TheGroupLawHoldsAtItsSpecialCases) {
  constexpr int kSecp256k1 = 714, kSect163r2 = 723;
  for (int id : {kEcCurveP192, kEcCurveP256, kSecp256k1, kSect163r2}) {
    SCOPED_TRACE(id);
    const EcGroup group = EcGroupNewByCurveId(id).value();
    const auto octets = [&](const EcPoint& point) { return EcPointToOctets(group, point); };
    const EcPoint g = group.generator, twice = EcPointDbl(group, g);
    EXPECT_EQ(octets(twice), TheirMultiple(id, EcBignum(2)));
    EXPECT_EQ(octets(EcPointAdd(group, twice, EcPointInvert(group, twice))), kInfinity);
    EXPECT_EQ(octets(EcPointMul(group, EcBignum(), g)), kInfinity);
    EXPECT_EQ(octets(EcPointMul(group, EcBignum(5), {})), kInfinity);

    EcBignum minusOne(1), last;
    minusOne.neg = true;
    // Adding -1 gives the order less one. That multiple of the generator is also its negative, so
    // the scalars -1 and last must lead to the same point.
    EcBnAdd(last, group.order, minusOne);
    EXPECT_EQ(octets(EcPointMul(group, minusOne, g)), TheirMultiple(id, last));
    EXPECT_EQ(octets(EcPointMul(group, last, g)), TheirMultiple(id, last));

    // Infinity stands in the middle because it has no affine form: it has to stay as it is while
    // its neighbours, 2G and 3G, get a Z of one.
    EcPoint points[] = {twice, {}, EcPointAdd(group, twice, g)};
    EcPointsMakeAffine(group, points);
    EXPECT_TRUE(points[0].Z.IsOne() && EcPointIsAtInfinity(points[1]) && points[2].Z.IsOne());
    EXPECT_EQ(octets(points[2]), TheirMultiple(id, EcBignum(3)));
  }
}

TEST(EcCurves, OnlyAnExactUncompressedPointOfTheCurveIsRead) {
  // The field of secp521r1 leaves room in its bytes for a coordinate plus the prime.
  const EcGroup group = EcGroupNewByCurveId(716).value();
  const Bytes good = EcPointToOctets(group, group.generator);
  const size_t length = EcFieldLength(group);
  EcBignum unreduced;
  // 521 bits are stored in 66 bytes, or 528 bits, so X plus the prime still fits. It is the same X
  // modulo the prime and satisfies the curve equation, so a range check has to refuse it.
  EcBnAdd(unreduced, group.generator.X, group.field);

  std::vector<Bytes> bad(4, good);
  // In turn: a Y off the curve, one octet too few, one too many, and the leading octet of the
  // hybrid form instead of 4.
  bad[0].back() ^= 1;
  bad[1].pop_back();
  bad[2].push_back(0);
  bad[3][0] = 0x06;
  bad.push_back(Concat({Bytes{4}, EcBnToBin(unreduced, length), ByteView(good).last(length)}));
  bad.push_back({});
  for (const Bytes& octets : bad) EXPECT_FALSE(EcPointFromOctets(group, octets));
}

}  // namespace
}  // namespace zorv::tokmod
