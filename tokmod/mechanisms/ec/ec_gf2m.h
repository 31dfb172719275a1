#pragma once

#include <optional>
#include <span>
#include <vector>

#include "tokmod/mechanisms/ec/ec_bignum.h"

// Polynomials over GF(2): bit i is the coefficient of x^i. A reduction polynomial may be given by
// the exponents of its terms, the largest first and the last one 0.
namespace zorv::tokmod {

using Gf2mExponents = std::span<const int>;

std::vector<int> EcGf2mPolyToArr(const EcBignum& a);

EcBignum EcGf2mAdd(const EcBignum& a, const EcBignum& b);
EcBignum EcGf2mModArr(EcBignum a, Gf2mExponents exponents);
EcBignum EcGf2mModMulArr(const EcBignum& a, const EcBignum& b, Gf2mExponents exponents);
EcBignum EcGf2mModSqrArr(const EcBignum& a, Gf2mExponents exponents);

// Nothing when the divisor has no inverse, as zero has not.
std::optional<EcBignum> EcGf2mModInv(const EcBignum& a, const EcBignum& polynomial);
std::optional<EcBignum> EcGf2mModDiv(const EcBignum& a, const EcBignum& b,
                                     const EcBignum& polynomial);

}  // namespace zorv::tokmod
