#pragma once

#include <cstddef>

namespace zorv::tokmod {

// The lengths, in bytes, that a secret key may have.
struct KeyLengths {
  size_t min;
  size_t max;
  size_t step = 1;

  constexpr bool Contains(size_t length) const {
    return length >= min && length <= max && (length - min) % step == 0;
  }

  // The first valid length that is not shorter; `length` itself when there is none.
  constexpr size_t RoundUp(size_t length) const {
    for (size_t valid = min; valid <= max; valid += step) {
      if (valid >= length) return valid;
    }
    return length;
  }
};

inline constexpr KeyLengths kDesKeyLengths{8, 8};
inline constexpr KeyLengths kDes3KeyLengths{16, 24, 8};
inline constexpr KeyLengths kAesKeyLengths{16, 32, 8};
inline constexpr KeyLengths kRc2KeyLengths{1, 128};

}  // namespace zorv::tokmod
