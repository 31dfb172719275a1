#pragma once

#include <string_view>

#include "base/secure_memory.h"
#include "tokmod/mechanisms/ec/limbs.h"

namespace zorv::tokmod {

// A signed integer of any size, wiped when it goes. Its top limb is never zero, nor is zero
// negative.
struct EcBignum {
  EcBignum() = default;
  explicit EcBignum(Limb word) : EcBignum(&word, 1) {}
  EcBignum(const Limb* magnitude, size_t count);

  bool IsZero() const { return limbs.Size() == 0; }
  bool IsOne() const { return limbs.Size() == 1 && limbs[0] == 1 && !neg; }
  bool IsOdd() const { return !IsZero() && (limbs[0] & 1); }
  bool operator==(const EcBignum& other) const;

  // Restores the invariant after the limbs have been written.
  void Normalize();

  LimbVector limbs;
  bool neg = false;
};

// These look at the magnitude only.
int EcBnNumBits(const EcBignum& a);
bool EcBnIsBitSet(const EcBignum& a, int bit);
int EcBnCmpAbs(const EcBignum& a, const EcBignum& b);

// Big-endian. EcBnToBin writes leading zeros only to reach `length`.
EcBignum EcBnFromBin(ByteView bytes);
SecureBytes EcBnToBin(const EcBignum& a, size_t length = 0);

// Reads the leading hexadecimal digits and returns how many there were.
size_t EcBnFromHex(EcBignum& r, std::string_view text);

// In all that follows, a result may be one of the operands.

// The magnitude is shifted and the sign kept.
void EcBnLShift(EcBignum& r, const EcBignum& a, int bits);
void EcBnRShift(EcBignum& r, const EcBignum& a, int bits);

void EcBnAddAbs(EcBignum& r, const EcBignum& a, const EcBignum& b);
// Fails when |a| < |b|.
[[nodiscard]] bool EcBnSubAbs(EcBignum& r, const EcBignum& a, const EcBignum& b);

void EcBnAdd(EcBignum& r, const EcBignum& a, const EcBignum& b);
void EcBnSub(EcBignum& r, const EcBignum& a, const EcBignum& b);
void EcBnMul(EcBignum& r, const EcBignum& a, const EcBignum& b);

// Truncating division; either result may be null. Fails for a zero divisor.
[[nodiscard]] bool EcBnDiv(EcBignum* quotient, EcBignum* remainder, const EcBignum& a,
                           const EcBignum& divisor);

}  // namespace zorv::tokmod
