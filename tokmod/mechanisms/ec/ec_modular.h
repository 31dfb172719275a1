#pragma once

#include <optional>

#include "tokmod/mechanisms/ec/ec_bignum.h"

// Arithmetic modulo m. Results lie in [0, |m|); a zero modulus leaves them unreduced.
namespace zorv::tokmod {

EcBignum EcBnNnMod(const EcBignum& a, const EcBignum& m);
EcBignum EcBnModAdd(const EcBignum& a, const EcBignum& b, const EcBignum& m);
EcBignum EcBnModSub(const EcBignum& a, const EcBignum& b, const EcBignum& m);
EcBignum EcBnModMul(const EcBignum& a, const EcBignum& b, const EcBignum& m);

// Nothing when there is no inverse, or the modulus is even or longer than 2048 bits.
std::optional<EcBignum> EcBnModInverse(const EcBignum& a, const EcBignum& m);

// The same as EcBnNnMod with the primes of P-192 and P-256, but quick for a product of two
// residues.
EcBignum EcBnNistMod192(const EcBignum& a);
EcBignum EcBnNistMod256(const EcBignum& a);

}  // namespace zorv::tokmod
