#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zorv {

// Translated texts come from files, so they never reach printf. This formatter knows %s for a
// text, %d, %u, %x and %X for a number (with an optional 0, width and l), and %%.

struct FormatArgument {
  FormatArgument(int64_t number) : value(number) {}
  template <std::convertible_to<std::wstring_view> Text>
  FormatArgument(const Text& text) : value(std::wstring_view(text)) {}

  std::variant<int64_t, std::wstring_view> value;
};

using FormatArguments = std::initializer_list<FormatArgument>;

// Nothing when a placeholder is unknown, of the wrong kind or without an argument. Arguments may
// be left over.
std::optional<std::wstring> TryFormatText(std::wstring_view pattern, FormatArguments arguments);

// Fills `translated`, or `english` when the translation does not fit the arguments.
std::wstring FormatText(std::wstring_view translated, std::wstring_view english,
                        FormatArguments arguments);

// For a pattern of our own.
inline std::wstring FormatText(std::wstring_view pattern, FormatArguments arguments) {
  return FormatText(pattern, pattern, arguments);
}

}  // namespace zorv
