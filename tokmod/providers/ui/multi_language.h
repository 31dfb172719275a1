#pragma once

#include <string>

#include "base/win32.h"
#include "tokmod/core/platform/thread_mutex.h"
#include "tokmod/providers/ui/language_file.h"

namespace zorv::tokmod::kesto {

// The translations of the library's own texts: the file "<folder><stem>_<id>.lng", read once on
// first use, with the caller's English text for whatever it lacks. Any thread may call it.
class MultiLanguage {
 public:
  static constexpr int kNoLanguage = 0x1FFFFFFF;

  static MultiLanguage& Instance();

  // Takes the folder and the language from that key under HKEY_LOCAL_MACHINE.
  static void ConfigureFromRegistry(const std::wstring& keyPath, const std::wstring& fileStem);

  // A changed value has the next text load the file again.
  void SetDirectory(const std::wstring& directory);
  void SetFileStem(const std::wstring& stem);
  void SetLanguageId(int id);

  // The English text when no file is in use or it lacks the id.
  std::wstring Localize(int id, const std::wstring& english);

 private:
  MultiLanguage() = default;

  void Reset(bool changed);
  bool EnsureLoaded();
  bool LoadLanguage();
  bool LoadFile(const std::wstring& path);
  bool LoadSettings();
  bool SelectSection(const std::wstring& name);
  std::wstring GetString(const std::wstring& key, const std::wstring& fallback) const;
  int GetInt(const std::wstring& key, int fallback) const;

  ThreadMutex mutex_;
  LanguageFileTable table_;
  const LanguageFileSection* selected_ = nullptr;
  bool useDefaults_ = true;
  bool attempted_ = false;
  bool loaded_ = false;
  std::wstring directory_;
  std::wstring stem_;
  int languageId_ = kNoLanguage;
  std::wstring languageName_ = L"English";
  int fontHeight_ = 8;
  std::wstring fontFace_ = L"Tahoma";
};

}  // namespace zorv::tokmod::kesto

namespace zorv::tokmod {

// The text with that id in the user's language. Never fails.
std::wstring LocalizeString(int id, const std::wstring& english);

// Relabels a dialog's caption under `dialogId`, and its buttons and labels under their control ids.
void LocalizeDialog(HWND dialog, int dialogId);

}  // namespace zorv::tokmod
