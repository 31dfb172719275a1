#pragma once

#include <map>
#include <string>

#include "base/text_format.h"

namespace zorv::desk {

// The texts of a program's language file: lines of a decimal id, an equals sign and the text.
class CLanguageTable {
 public:
  // What becomes of a file without a byte-order mark.
  enum class Unmarked { kReadAsAnsi, kIgnore };

  // The table that GetLangText reads. A program loads it before it starts a second thread.
  static CLanguageTable& Instance();

  // Replaces the texts. False leaves the table empty, so that every default shows.
  bool Load(const std::wstring& path, Unmarked unmarked);

  std::wstring Lookup(const std::wstring& key, std::wstring_view english) const;

 private:
  void Parse(std::wstring_view text);

  std::map<std::wstring, std::wstring> m_texts;
};

// A text's id and English default. The shipped language files are collected from the sources, so
// write the id as a number and the default as a literal right after it.
struct LangText {
  int id = 0;
  std::wstring_view english = {};
};

std::wstring GetLangText(int id, std::wstring_view english);
inline std::wstring GetLangText(LangText text) { return GetLangText(text.id, text.english); }

// Fills %d and %s. A translation whose placeholders do not fit gives way to the default.
std::wstring FormatLangText(int id, std::wstring_view english, FormatArguments arguments);

}  // namespace zorv::desk
