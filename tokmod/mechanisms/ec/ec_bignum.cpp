/*
 * Implements signed arithmetic on limbs stored least significant first, with the sign held apart
 * from the magnitude. Signed addition and subtraction pick EcBnAddAbs or EcBnSubAbs by comparing
 * signs; division scales its operands with the shifts, then finds one quotient limb at a time.
 * Results are normalized before they are handed back, because comparing, counting bits and testing
 * for zero rely on a nonzero top limb.
 */
#include "tokmod/mechanisms/ec/ec_bignum.h"

#include <bit>
#include <charconv>
#include <tuple>

namespace zorv::tokmod {
namespace {

Limb LimbAt(const LimbVector& limbs, size_t index) {
  return index < limbs.Size() ? limbs[index] : 0;
}

// r = a + b, with b taken as negative when `bNegative`.
void AddSigned(EcBignum& r, const EcBignum& a, const EcBignum& b, bool bNegative) {
  // Read before r is written, since r may be a. For 3 + (-5) the signs differ and 3 - 5 fails,
  // leaving r untouched, so 5 - 3 = 2 is taken with the sign of b, giving -2.
  bool negative = a.neg;
  if (a.neg == bNegative) {
    EcBnAddAbs(r, a, b);
  } else if (!EcBnSubAbs(r, a, b)) {
    negative = bNegative;
    std::ignore = EcBnSubAbs(r, b, a);  // Cannot fail: |b| is the larger.
  }
  r.neg = negative && !r.IsZero();
}

// Knuth, The Art of Computer Programming, 4.3.1, algorithm D, steps 3 to 6. `rest` has one limb
// more than the divisor, whose top bit is set; it is left holding the remainder.
Limb DivideStep(Limb* rest, const LimbVector& divisor, LimbVector& scratch) {
  const size_t n = divisor.Size();
  const DoubleLimb top = DoubleLimb{rest[n]} << kLimbBits | rest[n - 1];
  // The quotient of the top limbs may not fit in one limb, so it is capped at the largest limb
  // value.
  auto digit = static_cast<Limb>(std::min<DoubleLimb>(top / divisor[n - 1], ~Limb{0}));

  scratch.Resize(0);
  scratch.Resize(n + 1);
  scratch[n] = MulAddLimbs(scratch.Data(), divisor.Data(), n, digit);
  // The estimate is at most two too large.
  for (bool negative = SubLimbs(rest, rest, scratch.Data(), n + 1); negative; --digit) {
    // Adds the divisor back once for each unit the digit was too large. A carry out of the top
    // limb cancels the borrow and ends the loop.
    const Limb carry = AddLimbs(rest, rest, divisor.Data(), n);
    negative = !AddLimbs(rest + n, rest + n, &carry, 1);
  }
  return digit;
}

}  // namespace

EcBignum::EcBignum(const Limb* magnitude, size_t count) {
  limbs.Resize(count);
  std::copy_n(magnitude, count, limbs.Data());
  Normalize();
}

bool EcBignum::operator==(const EcBignum& other) const {
  return neg == other.neg && EcBnCmpAbs(*this, other) == 0;
}

void EcBignum::Normalize() {
  limbs.DropLeadingZeros();
  if (IsZero()) neg = false;
}

int EcBnNumBits(const EcBignum& a) {
  const size_t size = a.limbs.Size();
  return size == 0 ? 0 : size * kLimbBits - std::countl_zero(a.limbs[size - 1]);
}

bool EcBnIsBitSet(const EcBignum& a, int bit) {
  return bit >= 0 && (LimbAt(a.limbs, bit / kLimbBits) >> bit % kLimbBits & 1);
}

int EcBnCmpAbs(const EcBignum& a, const EcBignum& b) {
  // More limbs means a larger magnitude only because top limbs are never zero.
  if (a.limbs.Size() != b.limbs.Size()) return a.limbs.Size() < b.limbs.Size() ? -1 : 1;
  return CompareLimbs(a.limbs.Data(), b.limbs.Data(), a.limbs.Size());
}

EcBignum EcBnFromBin(ByteView bytes) {
  EcBignum r;
  // Rounds up to whole limbs, then fills them from the last byte. The bytes 01 02 03 04 05 give
  // limb 0 = 0x02030405 and limb 1 = 1.
  r.limbs.Resize((bytes.size() + 3) / 4);
  for (size_t i = 0; i < bytes.size(); ++i)
    r.limbs[i / 4] |= Limb{bytes.rbegin()[i]} << 8 * (i % 4);
  r.Normalize();
  return r;
}

SecureBytes EcBnToBin(const EcBignum& a, size_t length) {
  // A number too long for `length` is not cut: 256 with length 1 still takes two bytes. Zero with
  // length 0 gives no bytes.
  SecureBytes bytes(std::max<size_t>(length, (EcBnNumBits(a) + 7) / 8));
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes.rbegin()[i] = static_cast<uint8_t>(LimbAt(a.limbs, i / 4) >> 8 * (i % 4));
  }
  return bytes;
}

size_t EcBnFromHex(EcBignum& r, std::string_view text) {
  constexpr size_t kDigitsPerLimb = kLimbBits / 4;
  text = text.substr(0, text.find_first_not_of("0123456789abcdefABCDEF"));
  r = {};
  r.limbs.Resize((text.size() + kDigitsPerLimb - 1) / kDigitsPerLimb);
  for (size_t i = 0, end = text.size(); end > 0; ++i) {
    // Takes the digits in groups of eight from the end, so only the top limb can get fewer:
    // "123456789" gives 0x23456789 and then 1.
    const size_t start = end - std::min(end, kDigitsPerLimb);
    std::from_chars(text.data() + start, text.data() + end, r.limbs[i], 16);
    end = start;
  }
  r.Normalize();
  return text.size();
}

void EcBnLShift(EcBignum& r, const EcBignum& a, int bits) {
  const size_t whole = bits / kLimbBits, size = a.limbs.Size();
  r = a;
  r.limbs.Resize(size + whole + 1);
  Limb* limbs = r.limbs.Data();
  // Goes from the top down, because in place each write lands at or above the limbs still to be
  // read. The pair of limbs also makes a shift by zero bits work without a special case.
  for (size_t i = size + 1; i-- > 0;) {
    const DoubleLimb pair = DoubleLimb{limbs[i]} << kLimbBits | (i > 0 ? limbs[i - 1] : 0);
    limbs[i + whole] = static_cast<Limb>(pair << bits % kLimbBits >> kLimbBits);
  }
  std::fill_n(limbs, whole, 0);
  r.Normalize();
}

void EcBnRShift(EcBignum& r, const EcBignum& a, int bits) {
  // The cap makes a shift past the top limb give zero. As only the magnitude moves, -5 shifted by
  // 1 is -2.
  const size_t size = a.limbs.Size(), whole = std::min<size_t>(bits / kLimbBits, size);
  r = a;
  Limb* limbs = r.limbs.Data();
  for (size_t i = whole; i < size; ++i) {
    const DoubleLimb pair = DoubleLimb{i + 1 < size ? limbs[i + 1] : 0} << kLimbBits | limbs[i];
    limbs[i - whole] = static_cast<Limb>(pair >> bits % kLimbBits);
  }
  r.limbs.Resize(size - whole);
  r.Normalize();
}

void EcBnAddAbs(EcBignum& r, const EcBignum& a, const EcBignum& b) {
  const size_t size = std::max(a.limbs.Size(), b.limbs.Size()) + 1;
  // b is copied before r is written, as they may be the same number. The extra limb in `size`
  // takes the final carry.
  LimbVector addend = b.limbs;
  addend.Resize(size);
  r.limbs = a.limbs;
  r.limbs.Resize(size);
  AddLimbs(r.limbs.Data(), r.limbs.Data(), addend.Data(), size);
  r.neg = false;
  r.Normalize();
}

bool EcBnSubAbs(EcBignum& r, const EcBignum& a, const EcBignum& b) {
  // Returns before r is touched, which AddSigned relies on to retry with the operands swapped.
  if (EcBnCmpAbs(a, b) < 0) return false;
  LimbVector subtrahend = b.limbs;
  subtrahend.Resize(a.limbs.Size());
  r.limbs = a.limbs;
  SubLimbs(r.limbs.Data(), r.limbs.Data(), subtrahend.Data(), r.limbs.Size());
  r.neg = false;
  r.Normalize();
  return true;
}

void EcBnAdd(EcBignum& r, const EcBignum& a, const EcBignum& b) { AddSigned(r, a, b, b.neg); }

void EcBnSub(EcBignum& r, const EcBignum& a, const EcBignum& b) { AddSigned(r, a, b, !b.neg); }

void EcBnMul(EcBignum& r, const EcBignum& a, const EcBignum& b) {
  // A separate product is needed because both operands are read throughout.
  EcBignum product;
  product.limbs.Resize(a.limbs.Size() + b.limbs.Size());
  MulLimbs(product.limbs.Data(), a.limbs.Data(), a.limbs.Size(), b.limbs.Data(), b.limbs.Size());
  product.neg = a.neg != b.neg;
  product.Normalize();
  r = product;
}

bool EcBnDiv(EcBignum* quotient, EcBignum* remainder, const EcBignum& a, const EcBignum& divisor) {
  if (divisor.IsZero()) return false;
  const size_t n = divisor.limbs.Size();
  // Scaling both numbers equally sets the divisor's top bit, as DivideStep requires, and leaves
  // the quotient as it was. For 17 / 5 the shift is 29; the digits come out as 0 and 3, and the
  // rest, 2 << 29, is shifted back to 2.
  const int shift = std::countl_zero(divisor.limbs[n - 1]);
  EcBignum rest, scaledDivisor, digits;
  EcBnLShift(rest, a, shift);
  EcBnLShift(scaledDivisor, divisor, shift);
  // The extra zero limb on top gives the first step its full n + 1 limbs, even when a is shorter
  // than the divisor.
  rest.limbs.Resize(std::max(rest.limbs.Size(), n) + 1);

  LimbVector scratch;
  digits.limbs.Resize(rest.limbs.Size() - n);
  for (size_t i = digits.limbs.Size(); i-- > 0;) {
    digits.limbs[i] = DivideStep(rest.limbs.Data() + i, scaledDivisor.limbs, scratch);
  }
  digits.neg = a.neg != divisor.neg;
  digits.Normalize();
  if (quotient) *quotient = digits;
  // rest still has the sign of a, so -17 / 5 gives -3 and a remainder of -2.
  if (remainder) EcBnRShift(*remainder, rest, shift);
  return true;
}

}  // namespace zorv::tokmod
