/*
 * Compares the big-number, fast-reduction and binary-field arithmetic with OpenSSL on several
 * thousand generated operands. Theirs runs an OpenSSL function and converts its result, and
 * InPlace runs ours with the result written over the first operand, so that aliasing is tested
 * along the way. When a comparison fails, the operands are printed.
 */
#include <gtest/gtest.h>

#include "tests/ec/openssl_numbers.h"
#include "tokmod/mechanisms/ec/ec_gf2m.h"
#include "tokmod/mechanisms/ec/ec_group.h"
#include "tokmod/mechanisms/ec/ec_modular.h"

namespace zorv::tokmod {
namespace {

// What an OpenSSL function leaves in its first argument; nothing when it fails.
template <typename... Arguments>
std::optional<EcBignum> Theirs(auto function, const Arguments&... arguments) {
  const Bn result;
  if (!function(result, arguments...)) return {};
  return FromOpenSsl(result);
}

// Ours, with the result in place of the first operand.
EcBignum InPlace(auto function, EcBignum a, const auto& b) {
  function(a, a, b);
  return a;
}

EcBignum Signed(EcBignum number, bool negative) {
  // Zero never gets a sign, so no operand is a negative zero.
  number.neg = negative && !number.IsZero();
  return number;
}

TEST(EcArithmetic, IntegersAgreeWithOpenSsl) {
  for (int i = 0; i < 4000; ++i) {
    // The two lowest bits of i pick the signs, and 23, 7 and 4 have no common factor, so each mix
    // of sizes and signs comes up once in 644 rounds, about six times in all.
    const EcBignum a = Signed(AwkwardNumber(i % 23), i & 1),
                   b = Signed(AwkwardNumber(i % 7), i & 2);
    SCOPED_TRACE(testing::PrintToString(std::pair(a, b)));
    ASSERT_EQ(InPlace(EcBnAdd, a, b), Theirs(BN_add, Bn(a), Bn(b)));
    ASSERT_EQ(InPlace(EcBnSub, b, a), Theirs(BN_sub, Bn(b), Bn(a)));
    ASSERT_EQ(InPlace(EcBnMul, a, b), Theirs(BN_mul, Bn(a), Bn(b), Scratch()));
    ASSERT_EQ(InPlace(EcBnLShift, a, i % 100), Theirs(BN_lshift, Bn(a), i % 100));
    ASSERT_EQ(InPlace(EcBnRShift, a, i % 100), Theirs(BN_rshift, Bn(a), i % 100));

    EcBignum quotient, remainder;
    // Division by zero has to be refused, and the rest of the round needs a divisor.
    ASSERT_EQ(EcBnDiv(&quotient, &remainder, a, b), !b.IsZero());
    if (b.IsZero()) continue;
    const Bn theirRemainder;
    // BN_div fills theirRemainder as its second argument, so the next comparison depends on this
    // one having run.
    ASSERT_EQ(quotient, Theirs(BN_div, theirRemainder, Bn(a), Bn(b), Scratch()));
    ASSERT_EQ(remainder, FromOpenSsl(theirRemainder));
    ASSERT_EQ(EcBnNnMod(a, b), Theirs(BN_nnmod, Bn(a), Bn(b), Scratch()));
    if (b.neg || b.IsOne()) continue;
    // For an even modulus ours must give nothing, even where an inverse exists: 3 times 3 is 1
    // modulo 8, yet 3 has none here. For an odd one both must agree, also on there being none.
    ASSERT_EQ(EcBnModInverse(a, b),
              b.IsOdd() ? Theirs(BN_mod_inverse, Bn(a), Bn(b), Scratch()) : std::nullopt);
  }
}

TEST(EcArithmetic, FastReductionsAgreeWithOpenSsl) {
  for (const auto& [reduce, prime] : {std::pair(&EcBnNistMod192, BN_get0_nist_prime_192()),
                                      std::pair(&EcBnNistMod256, BN_get0_nist_prime_256())}) {
    const EcBignum p = FromOpenSsl(prime);
    // The edges come first: p+5 must give 5, p times p must give 0 and -7 must give p-7. The
    // generated rest is sized like a product of two reduced numbers.
    std::vector<EcBignum> operands = {{},
                                      p,
                                      InPlace(EcBnAdd, p, EcBignum(5)),
                                      InPlace(EcBnSub, p, EcBignum(1)),
                                      InPlace(EcBnMul, p, p),
                                      Signed(EcBignum(7), true),
                                      AwkwardNumber(20)};
    while (operands.size() < 10000) operands.push_back(AwkwardNumber(2 * p.limbs.Size()));
    for (const EcBignum& a : operands) {
      ASSERT_EQ(reduce(a), Theirs(BN_nnmod, Bn(a), prime, Scratch())) << testing::PrintToString(a);
    }
  }
}

TEST(EcArithmetic, BinaryFieldsAgreeWithOpenSsl) {
  constexpr int kSect163k1 = 721, kSect233k1 = 726, kC2pnb208w1 = 693, kSect571r1 = 734;
  for (int curve : {kSect163k1, kSect233k1, kC2pnb208w1, kSect571r1}) {
    const EcGroup group = EcGroupNewByCurveId(curve).value();
    const Bn polynomial(group.field);
    for (int i = 0; i < 100; ++i) {
      const EcBignum a = AwkwardNumber(i % 20), b = AwkwardNumber(i % 9);
      SCOPED_TRACE(testing::PrintToString(std::pair(a, b)));
      // The operands are not reduced beforehand, so the functions have to cope with values longer
      // than the field.
      ASSERT_EQ(EcGf2mModMulArr(a, b, group.exponents),
                Theirs(BN_GF2m_mod_mul, Bn(a), Bn(b), polynomial, Scratch()));
      ASSERT_EQ(EcGf2mModSqrArr(a, group.exponents),
                Theirs(BN_GF2m_mod_sqr, Bn(a), polynomial, Scratch()));
      ASSERT_EQ(EcGf2mModDiv(a, b, group.field),
                Theirs(BN_GF2m_mod_div, Bn(a), Bn(b), polynomial, Scratch()));
    }
    // The field polynomial is zero modulo itself, and zero has no inverse.
    EXPECT_FALSE(EcGf2mModInv(group.field, group.field));
  }
}

TEST(EcArithmetic, HexadecimalTextEndsAtTheFirstOtherCharacter) {
  EcBignum number(9);
  // The count takes in the leading zeros: nine of them and fF make 11, and reading stops at the
  // minus sign. The old value 9 is replaced, even by empty text, which gives zero.
  EXPECT_EQ(EcBnFromHex(number, "000000000fF-1"), 11u);
  EXPECT_EQ(number, EcBignum(255));
  EXPECT_EQ(EcBnFromHex(number, ""), 0u);
  EXPECT_TRUE(number.IsZero());
}

}  // namespace
}  // namespace zorv::tokmod
