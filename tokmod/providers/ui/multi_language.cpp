#include "tokmod/providers/ui/multi_language.h"

#include <cwchar>

#include "base/registry_key.h"
#include "base/text.h"
#include "base/text_format.h"

namespace zorv::tokmod::kesto {
namespace {

constexpr int kEnglish = 1033;
constexpr size_t kMaxRegistryText = 259;
constexpr size_t kMaxFolderAndStem = 254;
constexpr size_t kMaxValue = 3500;

// Leading blanks and a sign are allowed, and the number ends at the first other character; text
// that is no number gives 0.
int ParseDecimal(const std::wstring& text) {
  return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}

std::wstring WithBackslash(std::wstring folder) {
  if (!folder.ends_with(L'\\')) folder += L'\\';
  return folder;
}

std::optional<std::wstring> ReadBounded(const RegistryKey& key, const wchar_t* name) {
  std::optional<std::wstring> text = key.ReadText(name);
  if (text && text->size() > kMaxRegistryText) return std::nullopt;
  return text;
}

}  // namespace

MultiLanguage& MultiLanguage::Instance() {
  static MultiLanguage instance;
  return instance;
}

void MultiLanguage::ConfigureFromRegistry(const std::wstring& keyPath,
                                          const std::wstring& fileStem) {
  MultiLanguage& languages = Instance();
  const RegistryKey key =
      RegistryKey::Open(HKEY_LOCAL_MACHINE, keyPath, KEY_QUERY_VALUE | KEY_WOW64_32KEY);
  if (!key) {
    languages.SetLanguageId(GetUserDefaultLangID());
    if (!fileStem.empty()) languages.SetFileStem(fileStem);
    return;
  }
  // An empty folder would have the file looked for in the current directory.
  const std::optional<std::wstring> folder = ReadBounded(key, L"Path");
  if (!folder || folder->empty()) return;
  languages.SetDirectory(WithBackslash(*folder));

  const std::optional<std::wstring> id = ReadBounded(key, L"InstallLanguageId");
  const int number = id ? ParseDecimal(*id) : 0;
  languages.SetLanguageId(number != 0 ? number : GetUserDefaultLangID());
  if (!fileStem.empty()) languages.SetFileStem(fileStem);
}

void MultiLanguage::SetDirectory(const std::wstring& directory) {
  ThreadMutexHolder hold(mutex_);
  Reset(directory != directory_);
  directory_ = directory;
}

void MultiLanguage::SetFileStem(const std::wstring& stem) {
  ThreadMutexHolder hold(mutex_);
  Reset(stem != stem_);
  stem_ = stem;
}

void MultiLanguage::SetLanguageId(int id) {
  ThreadMutexHolder hold(mutex_);
  Reset(id != languageId_);
  languageId_ = id;
}

void MultiLanguage::Reset(bool changed) {
  if (changed) attempted_ = loaded_ = false;
}

std::wstring MultiLanguage::Localize(int id, const std::wstring& english) {
  ThreadMutexHolder hold(mutex_);
  if (!loaded_ && !attempted_) std::ignore = EnsureLoaded();  // A failure leaves the defaults.
  if (useDefaults_ || !loaded_) return english;
  return GetString(std::to_wstring(id), english);
}

bool MultiLanguage::EnsureLoaded() {
  selected_ = nullptr;
  useDefaults_ = true;
  attempted_ = true;
  if (directory_.empty() || stem_.empty()) {
    wchar_t path[MAX_PATH] = {};
    const std::wstring_view program(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    const size_t slash = program.rfind(L'\\');
    if (slash == std::wstring_view::npos) return false;
    if (directory_.empty()) directory_ = program.substr(0, slash);
    if (stem_.empty()) {
      const std::wstring_view name = program.substr(slash + 1);
      stem_ = name.substr(0, name.rfind(L'.'));
    }
  }
  if (languageId_ == kNoLanguage) SetLanguageId(GetUserDefaultLangID());
  return LoadLanguage();
}

bool MultiLanguage::LoadLanguage() {
  const int id = languageId_;
  selected_ = nullptr;
  loaded_ = false;
  languageId_ = kEnglish;
  languageName_ = L"English";
  useDefaults_ = true;
  if (directory_.empty()) return false;
  const std::wstring folder = WithBackslash(directory_);
  if (folder.size() + stem_.size() > kMaxFolderAndStem) return false;
  return LoadFile(FormatText(L"%s%s_%04d.lng", {folder, stem_, id}));
}

bool MultiLanguage::LoadFile(const std::wstring& path) {
  selected_ = nullptr;
  loaded_ = false;
  useDefaults_ = true;
  if (!table_.ReadLanguageFile(path)) return false;
  if (LoadSettings()) {
    useDefaults_ = false;
    return loaded_ = true;
  }
  loaded_ = false;
  languageId_ = kEnglish;
  languageName_ = L"English";
  useDefaults_ = true;
  return false;
}

bool MultiLanguage::LoadSettings() {
  loaded_ = true;
  const int codePage = SelectSection(L"settings") ? GetInt(L"CodePage", -1) : -1;
  const std::wstring name = GetString(L"Language", kMissingValue);
  if (codePage == -1 || name == kMissingValue) return loaded_ = false;
  languageId_ = codePage;
  languageName_ = name;
  fontFace_ = GetString(L"FontFace", kMissingValue);
  if (fontFace_ == kMissingValue) fontFace_ = L"Tahoma";
  fontHeight_ = GetInt(L"FontHeight", -1);
  if (fontHeight_ == -1) fontHeight_ = 8;
  return SelectSection(L"strings") || (loaded_ = false);
}

bool MultiLanguage::SelectSection(const std::wstring& name) {
  const LanguageFileSection* section = loaded_ ? table_.FindSection(name) : nullptr;
  if (!section) return false;
  selected_ = section;
  return true;
}

std::wstring MultiLanguage::GetString(const std::wstring& key, const std::wstring& fallback) const {
  if (!loaded_ || !selected_) return fallback;
  std::wstring value = selected_->Get(key);
  if (value == kMissingValue) return fallback;
  if (value.size() > kMaxValue) value.resize(kMaxValue - 1);
  return value;
}

int MultiLanguage::GetInt(const std::wstring& key, int fallback) const {
  const std::wstring value = GetString(key, kMissingValue);
  return value == kMissingValue ? fallback : ParseDecimal(value);
}

}  // namespace zorv::tokmod::kesto

namespace zorv::tokmod {
namespace {

constexpr size_t kMaxWindowText = 260;

std::wstring WindowText(HWND window) {
  wchar_t text[kMaxWindowText] = {};
  return {text, static_cast<size_t>(GetWindowTextW(window, text, std::size(text)))};
}

bool IsLabelOrButton(HWND window) {
  wchar_t name[32] = {};
  const std::wstring_view className(name, GetClassNameW(window, name, std::size(name)));
  return EqualsIgnoreCase(className, L"button") || EqualsIgnoreCase(className, L"static");
}

}  // namespace

std::wstring LocalizeString(int id, const std::wstring& english) {
  return kesto::MultiLanguage::Instance().Localize(id, english);
}

void LocalizeDialog(HWND dialog, int dialogId) {
  if (!dialog || !IsWindow(dialog)) return;
  SetWindowTextW(dialog, LocalizeString(dialogId, WindowText(dialog)).c_str());
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    if (id == 0 || !IsLabelOrButton(child)) continue;
    SetWindowTextW(child, LocalizeString(id, WindowText(child)).c_str());
  }
}

}  // namespace zorv::tokmod
