#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/hex.h"
#include "base/text.h"

namespace zorv::tokmod {

// Up to the first zero character; empty on failure.
inline std::string TranscodeString(std::string_view text, UINT from, UINT to) {
  if (from == to) return std::string(text);
  return WideToNarrow(NarrowToWide(text, from).c_str(), to);
}

inline std::wstring BytesToHexW(ByteView bytes) { return NarrowToWide(BytesToHex(bytes), CP_ACP); }

// Fills a PKCS#11 text field: cut, or padded with blanks, and never terminated.
inline void FillBlankPadded(MutableByteView field, std::string_view text) {
  std::ranges::fill(field, ' ');
  std::ranges::copy(text.substr(0, field.size()), field.begin());
}

}  // namespace zorv::tokmod
