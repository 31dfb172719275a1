#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace zorv {

// Two upper-case digits per byte.
std::string BytesToHex(ByteView bytes);

// Digits of either case; an odd final digit is ignored. Nothing when a character is no digit.
std::optional<Bytes> HexToBytes(std::string_view text);

}  // namespace zorv
