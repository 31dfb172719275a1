#include "tokdesk/common/language_table.h"

#include <cstring>

#include "base/text.h"
#include "tokdesk/common/files.h"

namespace zorv::desk {
namespace {

constexpr size_t kMinFileSize = 5;
constexpr size_t kMinLineLength = 3;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Mark = "\xFF\xFE";

std::optional<std::wstring> Decode(std::string_view file, CLanguageTable::Unmarked unmarked) {
  if (file.starts_with(kUtf8Mark)) return Utf8ToWide(file.substr(kUtf8Mark.size()));
  if (file.starts_with(kUtf16Mark)) {
    std::wstring text((file.size() - kUtf16Mark.size()) / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), file.data() + kUtf16Mark.size(), text.size() * sizeof(wchar_t));
    return text;
  }
  if (unmarked == CLanguageTable::Unmarked::kIgnore) return std::nullopt;
  return NarrowToWide(file, CP_ACP);
}

std::wstring Unescape(std::wstring_view text) {
  std::wstring plain;
  while (!text.empty()) {
    const bool escaped = text.starts_with(L"\\n") || text.starts_with(L"\\t");
    plain += !escaped ? text[0] : text[1] == L'n' ? L'\n' : L'\t';
    text.remove_prefix(escaped ? 2 : 1);
  }
  return plain;
}

bool IsEntry(std::wstring_view line) {
  return line.size() >= kMinLineLength && line.find_first_of(L";#[") != 0 &&
         line.find(L'=') != line.npos;
}

}  // namespace

CLanguageTable& CLanguageTable::Instance() {
  static CLanguageTable table;
  return table;
}

bool CLanguageTable::Load(const std::wstring& path, Unmarked unmarked) {
  m_texts.clear();
  const std::optional<Bytes> file = ReadWholeFile(path);
  if (!file || file->size() < kMinFileSize) return false;
  const std::optional<std::wstring> text = Decode(AsText(*file), unmarked);
  if (text) Parse(UpToZero(text->data(), text->size()));
  return text.has_value();
}

void CLanguageTable::Parse(std::wstring_view text) {
  while (!text.empty()) {
    const std::wstring_view line = text.substr(0, text.find_first_of(L"\r\n"));
    text.remove_prefix(std::min(line.size() + 1, text.size()));
    if (!IsEntry(line)) continue;
    const size_t equals = line.find(L'=');
    m_texts.emplace(line.substr(0, equals), Unescape(line.substr(equals + 1)));  // The first wins.
  }
}

std::wstring CLanguageTable::Lookup(const std::wstring& key, std::wstring_view english) const {
  const auto found = m_texts.find(key);
  return found == m_texts.end() ? std::wstring(english) : found->second;
}

std::wstring GetLangText(int id, std::wstring_view english) {
  return CLanguageTable::Instance().Lookup(std::to_wstring(id), english);
}

std::wstring FormatLangText(int id, std::wstring_view english, FormatArguments arguments) {
  return FormatText(GetLangText(id, english), english, arguments);
}

}  // namespace zorv::desk
