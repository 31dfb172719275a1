/*
 * Compares texts without regard to case in the invariant locale, so the user's regional settings
 * play no part.
 */
#include "base/text.h"

namespace zorv {

bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b) {
  // CompareStringW rejects a length of zero, so an empty text is settled here and equals only
  // another empty one.
  if (a.empty() || b.empty()) return a.size() == b.size();
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace zorv
