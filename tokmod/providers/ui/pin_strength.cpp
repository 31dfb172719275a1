#include "tokmod/providers/ui/pin_strength.h"

#include <bit>
#include <cstdint>

namespace zorv::tokmod {
namespace {

enum Kind : unsigned { kSpecial = 1, kDigit = 2, kUpper = 4, kLower = 8 };

unsigned KindOf(wchar_t c) {
  if (c >= L'0' && c <= L'9') return kDigit;
  if (c >= L'A' && c <= L'Z') return kUpper;
  if (c >= L'a' && c <= L'z') return kLower;
  if (c >= 32 && c <= 126) return kSpecial;
  return 0;
}

constexpr size_t kNever = SIZE_MAX;

// How long a PIN of these kinds must be to count as strong.
size_t StrongFrom(unsigned kinds) {
  switch (std::popcount(kinds)) {
    case 0:
      return kNever;
    case 1:
      return kinds == kSpecial ? 17 : kNever;
    case 2:
      return kinds & kSpecial ? 9 : 17;
    default:
      return kinds == (kSpecial | kUpper | kLower) ? 5 : 0;
  }
}

}  // namespace

PinStrength ClassifyPinStrength(std::wstring_view pin) {
  if (pin.size() < 4) return PinStrength::kLow;
  unsigned kinds = 0;
  for (const wchar_t c : pin) kinds |= KindOf(c);
  if (pin.size() >= StrongFrom(kinds)) return PinStrength::kHigh;
  // One kind of letter or digit alone, short, is weak; anything else medium.
  const bool plain = kinds == 0 || kinds == kDigit || kinds == kUpper || kinds == kLower;
  return plain && pin.size() <= 16 ? PinStrength::kLow : PinStrength::kMedium;
}

}  // namespace zorv::tokmod
