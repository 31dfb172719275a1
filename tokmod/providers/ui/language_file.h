#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/bytes.h"

// The library's language files: sections of key=value lines in UTF-16, UTF-8 or the ANSI code page.
namespace zorv::tokmod::kesto {

// What Get answers for a key that the section lacks.
inline constexpr wchar_t kMissingValue[] = L"DEFAULT_F94174A7C1D94A0E9D57739193CF18CC";

class LanguageFileSection {
 public:
  explicit LanguageFileSection(std::wstring name) : name_(std::move(name)) {}

  const std::wstring& Name() const { return name_; }
  // False when the key is there already; the first value stays.
  bool Insert(const std::wstring& key, const std::wstring& value);
  // The value, or kMissingValue.
  std::wstring Get(const std::wstring& key) const;

 private:
  std::wstring name_;
  std::map<std::wstring, std::wstring> values_;
};

// Section names and keys are compared exactly.
class LanguageFileTable {
 public:
  // Null for an empty name.
  LanguageFileSection* GetOrCreateSection(const std::wstring& name);
  const LanguageFileSection* FindSection(const std::wstring& name) const;

  // Each replaces what the table held; on failure it keeps what was parsed before the fault.
  bool ReadLanguageFile(const std::wstring& path);
  bool DecodeLanguageText(ByteView bytes);
  bool ParseLanguageText(std::wstring_view text);

 private:
  std::map<std::wstring, LanguageFileSection> sections_;
};

enum class TextEncoding { kUtf8 = 2, kUtf16LittleEndian = 5, kUtf16BigEndian = 6, kNone = 7 };

// By the byte-order mark.
TextEncoding DetectEncoding(ByteView bytes);

enum class LineKind { kSection = 1, kEntry = 2, kComment = 3, kOther = 4 };

// A section gives its name in `name`; an entry its key there and its value in `value`.
LineKind ParseLanguageLine(std::wstring_view line, std::wstring& name, std::wstring& value);

// Backslash r, n and t stand for CR, LF and TAB; two or more backslashes before one of those
// letters for a backslash and the letter; any other run of backslashes for one backslash.
std::wstring ResolveEscapes(std::wstring_view value);

}  // namespace zorv::tokmod::kesto
