#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Middleware versions as eight decimal digits: 1.0.15.715 is 10150715.
namespace zorv::tokdesk {

// The published version file: "ver=" and a version of four dotted parts of digits; CR, LF and
// blanks anywhere after the mark do not count. Nothing for any other content.
//
// The digits are joined, with a last part of three digits written as four. A result of fewer than
// eight digits is padded part by part to the widths 1, 1, 2 and 4 (2.1.3.44 is 21030044); one of
// more than eight, or a part too wide for its padding, is no version.
std::optional<uint32_t> ParseVersionFile(std::string_view content);

// The installed version as the registry holds it: one to eight decimal digits.
std::optional<uint32_t> ParseInstalledVersion(std::wstring_view text);

}  // namespace zorv::tokdesk
