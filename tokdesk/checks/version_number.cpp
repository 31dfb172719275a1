#include "tokdesk/checks/version_number.h"

#include <algorithm>
#include <array>
#include <string>

namespace zorv::tokdesk {
namespace {

constexpr std::string_view kMark = "ver=";
constexpr size_t kDigits = 8;
constexpr std::array<size_t, 4> kPartWidths = {1, 1, 2, 4};

template <typename Char>
bool AllDigits(std::basic_string_view<Char> text) {
  return !text.empty() && std::ranges::all_of(text, [](Char c) { return c >= '0' && c <= '9'; });
}

template <typename Char>
uint32_t ToNumber(std::basic_string_view<Char> digits) {
  uint32_t number = 0;
  for (const Char c : digits) number = number * 10 + static_cast<uint32_t>(c - '0');
  return number;
}

std::optional<std::array<std::string, 4>> SplitParts(std::string_view version) {
  std::array<std::string, 4> parts;
  size_t count = 0;
  for (size_t start = 0; count < parts.size(); ++count) {
    const size_t dot = version.find('.', start);
    parts[count] = version.substr(start, dot == version.npos ? version.npos : dot - start);
    if (!AllDigits<char>(parts[count])) return std::nullopt;
    if (dot == version.npos) break;
    start = dot + 1;
  }
  if (count != parts.size() - 1) return std::nullopt;
  return parts;
}

}  // namespace

std::optional<uint32_t> ParseVersionFile(std::string_view content) {
  if (!content.starts_with(kMark)) return std::nullopt;
  std::string version;
  for (const char c : content.substr(kMark.size())) {
    if (c != '\r' && c != '\n' && c != ' ') version += c;
  }
  std::optional<std::array<std::string, 4>> parts = SplitParts(version);
  if (!parts) return std::nullopt;
  if (parts->back().size() == 3) parts->back().insert(0, 1, '0');

  std::string joined;
  for (const std::string& part : *parts) joined += part;
  if (joined.size() > kDigits) return std::nullopt;
  if (joined.size() < kDigits) {
    joined.clear();
    for (size_t i = 0; i < parts->size(); ++i) {
      const std::string& part = (*parts)[i];
      if (part.size() > kPartWidths[i]) return std::nullopt;
      joined += std::string(kPartWidths[i] - part.size(), '0') + part;
    }
  }
  return ToNumber<char>(joined);
}

std::optional<uint32_t> ParseInstalledVersion(std::wstring_view text) {
  if (!AllDigits(text) || text.size() > kDigits) return std::nullopt;
  return ToNumber(text);
}

}  // namespace zorv::tokdesk
