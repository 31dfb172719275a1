/*
 * Expands percent placeholders without printf. TryFormatText copies the literal text before a
 * percent sign, has TakePlaceholder parse what follows, and gives the outcome with the next
 * argument to Fill. A failure at any step discards the partial result, so FormatText can start
 * again with the English pattern, and it returns that pattern unfilled if it fails too.
 */
#include "base/text_format.h"

#include <charconv>
#include <cwctype>

namespace zorv {
namespace {

constexpr size_t kMaxWidth = 99;

struct Placeholder {
  wchar_t filler = L' ';
  size_t width = 0;
  wchar_t kind = 0;
};

// Consumes what follows a percent sign.
std::optional<Placeholder> TakePlaceholder(std::wstring_view& rest) {
  Placeholder placeholder;
  // The zero is only looked at here and then read as a digit below, which does not change the
  // width: "08d" gives filler 0 and width 8.
  if (rest.starts_with(L'0')) placeholder.filler = L'0';
  for (; !rest.empty() && rest[0] >= L'0' && rest[0] <= L'9'; rest.remove_prefix(1)) {
    placeholder.width = placeholder.width * 10 + (rest[0] - L'0');
    // Checking after each digit keeps the width from overflowing on a long run of digits.
    if (placeholder.width > kMaxWidth) return {};
  }
  // One l is dropped, so %ld equals %d. A second one becomes the kind, which Fill refuses.
  if (rest.starts_with(L'l')) rest.remove_prefix(1);
  if (rest.empty()) return {};
  placeholder.kind = rest[0];
  rest.remove_prefix(1);
  return placeholder;
}

std::optional<std::wstring> NumberText(int64_t number, wchar_t kind) {
  if (kind == L'd') return std::to_wstring(number);
  // The cast wraps a negative number as printf does: -1 gives 4294967295.
  if (kind == L'u') return std::to_wstring(static_cast<uint32_t>(number));
  if (kind != L'x' && kind != L'X') return {};
  // Eight digits hold the largest 32-bit number, FFFFFFFF, so the conversion cannot run out of
  // room.
  char digits[8];
  std::wstring text(digits,
                    std::to_chars(digits, std::end(digits), static_cast<uint32_t>(number), 16).ptr);
  if (kind == L'X') {
    for (wchar_t& digit : text) digit = std::towupper(digit);
  }
  return text;
}

std::optional<std::wstring> Fill(const Placeholder& placeholder, const FormatArgument& argument) {
  std::optional<std::wstring> text;
  if (const auto* number = std::get_if<int64_t>(&argument.value)) {
    text = NumberText(*number, placeholder.kind);
  } else if (placeholder.kind == L's') {
    text = std::get<std::wstring_view>(argument.value);
  }
  if (text && text->size() < placeholder.width) {
    // Zeros go behind a minus sign: -42 with %05d becomes -0042, while spaces go in front of it.
    const size_t afterSign = placeholder.filler == L'0' && text->starts_with(L'-');
    text->insert(afterSign, placeholder.width - text->size(), placeholder.filler);
  }
  return text;
}

}  // namespace

std::optional<std::wstring> TryFormatText(std::wstring_view pattern, FormatArguments arguments) {
  std::wstring result;
  auto argument = arguments.begin();
  for (size_t percent; (percent = pattern.find(L'%')) != pattern.npos;) {
    result += pattern.substr(0, percent);
    pattern.remove_prefix(percent + 1);
    const auto placeholder = TakePlaceholder(pattern);
    if (!placeholder) return {};
    // A literal percent sign uses up no argument.
    if (placeholder->kind == L'%') {
      result += L'%';
      continue;
    }
    if (argument == arguments.end()) return {};
    const auto text = Fill(*placeholder, *argument++);
    if (!text) return {};
    result += *text;
  }
  return result += pattern;
}

std::wstring FormatText(std::wstring_view translated, std::wstring_view english,
                        FormatArguments arguments) {
  if (auto text = TryFormatText(translated, arguments)) return *text;
  return TryFormatText(english, arguments).value_or(std::wstring(english));
}

}  // namespace zorv
