#pragma once

#include <string>
#include <string_view>

#include "base/win32.h"

namespace zorv {

// The conversions take the whole view and give an empty text on failure. For a PIN or password,
// name a wiping result type: WideToNarrow<SecureString>(pin, CP_UTF8).

template <typename Result = std::string>
Result WideToNarrow(std::wstring_view text, UINT codePage) {
  const auto convert = [&](char* to, int capacity) {
    return WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), to,
                               capacity, nullptr, nullptr);
  };
  Result narrow(convert(nullptr, 0), '\0');
  narrow.resize(convert(narrow.data(), static_cast<int>(narrow.size())));
  return narrow;
}

template <typename Result = std::wstring>
Result NarrowToWide(std::string_view text, UINT codePage, DWORD flags = 0) {
  const auto convert = [&](wchar_t* to, int capacity) {
    return MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), to,
                               capacity);
  };
  Result wide(convert(nullptr, 0), L'\0');
  wide.resize(convert(wide.data(), static_cast<int>(wide.size())));
  return wide;
}

inline std::string WideToUtf8(std::wstring_view text) { return WideToNarrow(text, CP_UTF8); }
inline std::wstring Utf8ToWide(std::string_view text) { return NarrowToWide(text, CP_UTF8); }

// The text of a fixed-size field, which need not be terminated.
template <typename Char>
std::basic_string_view<Char> UpToZero(const Char* field, size_t capacity) {
  const std::basic_string_view<Char> whole(field, capacity);
  return whole.substr(0, whole.find(Char{}));
}

bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b);

// From the space to '~': what may be typed into a PIN or a token label.
constexpr bool IsPrintableAscii(wchar_t c) { return c >= L' ' && c <= L'~'; }

}  // namespace zorv
