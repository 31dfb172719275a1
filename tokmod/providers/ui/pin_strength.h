#pragma once

#include <string_view>

namespace zorv::tokmod {

enum class PinStrength { kLow = -1, kMedium = 0, kHigh = 1 };

// By the length and the kinds of character (digits, upper case, lower case, other printable ASCII).
PinStrength ClassifyPinStrength(std::wstring_view pin);

}  // namespace zorv::tokmod
