#pragma once

#include <string>

namespace zorv::tokmod::kesto {

// The translations of the library's own texts.
class MultiLanguage {
 public:
  // Takes the folder and the language from that key under HKEY_LOCAL_MACHINE.
  static void ConfigureFromRegistry(const std::wstring& keyPath, const std::wstring& fileStem);
};

}  // namespace zorv::tokmod::kesto
