#include "tokmod/providers/ui/language_file.h"

#include <algorithm>

#include "base/text.h"
#include "base/win32_handles.h"

namespace zorv::tokmod::kesto {
namespace {

constexpr std::wstring_view kBlanks = L" \t\r";
constexpr size_t kMaxFileSize = 16 << 20;

std::wstring_view TrimStart(std::wstring_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
  return text;
}

std::wstring_view TrimEnd(std::wstring_view text) {
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(0, last == std::wstring_view::npos ? 0 : last + 1);
}

// A zero ends the text even before the file does.
template <typename Char>
std::basic_string_view<Char> TextOf(ByteView bytes) {
  return zorv::UpToZero(reinterpret_cast<const Char*>(bytes.data()), bytes.size() / sizeof(Char));
}

std::wstring Decode(TextEncoding encoding, ByteView bytes) {
  switch (encoding) {
    case TextEncoding::kUtf16LittleEndian: {
      const std::wstring_view text = TextOf<wchar_t>(bytes.subspan(2));
      return std::wstring(text);
    }
    case TextEncoding::kUtf8:
      return Utf8ToWide(TextOf<char>(bytes.subspan(3)));
    default:
      return NarrowToWide(TextOf<char>(bytes), CP_ACP);
  }
}

}  // namespace

bool LanguageFileSection::Insert(const std::wstring& key, const std::wstring& value) {
  return values_.try_emplace(key, value).second;
}

std::wstring LanguageFileSection::Get(const std::wstring& key) const {
  const auto found = values_.find(key);
  return found == values_.end() ? kMissingValue : found->second;
}

LanguageFileSection* LanguageFileTable::GetOrCreateSection(const std::wstring& name) {
  if (name.empty()) return nullptr;
  return &sections_.try_emplace(name, name).first->second;
}

const LanguageFileSection* LanguageFileTable::FindSection(const std::wstring& name) const {
  const auto found = sections_.find(name);
  return found == sections_.end() ? nullptr : &found->second;
}

bool LanguageFileTable::ReadLanguageFile(const std::wstring& path) {
  const UniqueHandle file = OwnFileHandle(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size = {};
  if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxFileSize) return false;
  Bytes content(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  if (!ReadFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &read, nullptr)) {
    return false;
  }
  content.resize(read);
  return DecodeLanguageText(content);
}

bool LanguageFileTable::DecodeLanguageText(ByteView bytes) {
  const TextEncoding encoding = DetectEncoding(bytes);
  if (encoding == TextEncoding::kUtf16BigEndian) return false;
  const std::wstring text = Decode(encoding, bytes);
  return !text.empty() && ParseLanguageText(text);
}

bool LanguageFileTable::ParseLanguageText(std::wstring_view text) {
  sections_.clear();
  LanguageFileSection* current = nullptr;
  while (!text.empty()) {
    const size_t end = text.find(L'\n');
    std::wstring_view line = text.substr(0, end);
    text.remove_prefix(end == std::wstring_view::npos ? text.size() : end + 1);
    if (line.ends_with(L'\r')) line.remove_suffix(1);
    if (line.empty()) continue;

    std::wstring name, value;
    switch (ParseLanguageLine(line, name, value)) {
      case LineKind::kSection:
        if (!(current = GetOrCreateSection(name))) return false;
        break;
      case LineKind::kEntry:
        if (!current || !current->Insert(name, value)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

TextEncoding DetectEncoding(ByteView bytes) {
  if (bytes.size() < 2) return TextEncoding::kNone;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) return TextEncoding::kUtf16LittleEndian;
  if (bytes[0] == 0xFE && bytes[1] == 0xFF) return TextEncoding::kUtf16BigEndian;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    return TextEncoding::kUtf8;
  }
  return TextEncoding::kNone;
}

LineKind ParseLanguageLine(std::wstring_view line, std::wstring& name, std::wstring& value) {
  line = TrimStart(line);
  if (line.starts_with(L';') || line.starts_with(L'#')) return LineKind::kComment;
  if (line.starts_with(L'[')) {
    line.remove_prefix(1);
    name = line.substr(0, line.rfind(L']'));
    return LineKind::kSection;
  }
  const size_t equals = line.find(L'=');
  if (equals == std::wstring_view::npos) return LineKind::kOther;
  name = TrimEnd(TrimStart(line.substr(0, equals)));
  value = ResolveEscapes(line.substr(equals + 1));
  return LineKind::kEntry;
}

std::wstring ResolveEscapes(std::wstring_view value) {
  struct Escape {
    wchar_t letter, character;
  };
  static constexpr Escape kEscapes[] = {{L'r', L'\r'}, {L'n', L'\n'}, {L't', L'\t'}};
  std::wstring resolved;
  for (size_t i = 0; i < value.size();) {
    if (value[i] != L'\\') {
      resolved += value[i++];
      continue;
    }
    const size_t run = std::min(value.find_first_not_of(L'\\', i), value.size()) - i;
    i += run;
    const wchar_t next = i < value.size() ? value[i] : L'\0';
    const auto escape = std::ranges::find(kEscapes, next, &Escape::letter);
    if (run == 1 && escape != std::end(kEscapes)) {
      resolved += escape->character;
      ++i;
    } else {
      resolved += L'\\';
    }
  }
  return resolved;
}

}  // namespace zorv::tokmod::kesto
