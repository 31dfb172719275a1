/*
 * Recodes a scalar into signed digits, with a window of 1 to 6 that widens with the scalar's
 * length.
 */
#include "tokmod/mechanisms/ec/ec_wnaf.h"

namespace zorv::tokmod {
namespace {

int WindowWidth(int bits) {
  constexpr int kBitsForWiderWindow[] = {20, 70, 300, 800, 2000};
  return 1 + std::ranges::count_if(kBitsForWiderWindow, [&](int least) { return bits >= least; });
}

}  // namespace

EcWnaf EcComputeWnaf(const EcBignum& scalar) {
  const int bits = EcBnNumBits(scalar), width = WindowWidth(bits), limit = 1 << width;
  EcWnaf form{width};
  form.digits.reserve(bits + 1);

  // The next width + 1 bits, and what negative digits have carried into them.
  int window = 0;
  for (int bit = 0; bit <= width; ++bit) window |= EcBnIsBitSet(scalar, bit) << bit;
  for (int next = width + 1; window != 0 || next < bits; ++next) {
    // An odd window from limit upwards turns negative and carries into the next bits. With width
    // 1, 7 gives the digits -1, 0, 0, 1, that is 8 - 1.
    const int digit = window % 2 == 0 ? 0 : window < limit ? window : window - 2 * limit;
    form.digits.push_back(scalar.neg ? -digit : digit);
    window = (window - digit) / 2 + limit * EcBnIsBitSet(scalar, next);
  }
  return form;
}

}  // namespace zorv::tokmod
