#pragma once

#include <optional>
#include <string>

#include "base/unique_resource.h"

namespace zorv {

// A registry key with typed, bounded values. A key that failed to open reads and writes nothing.
class RegistryKey {
 public:
  static RegistryKey Open(HKEY parent, const std::wstring& path, REGSAM access = KEY_QUERY_VALUE);
  static RegistryKey Create(HKEY parent, const std::wstring& path,
                            REGSAM access = KEY_QUERY_VALUE | KEY_SET_VALUE);

  explicit operator bool() const { return static_cast<bool>(key_); }
  HKEY Get() const { return key_.Get(); }

  bool HasValue(const wchar_t* name) const;

  // Nothing when the value is missing, of another type or unreasonably long. A text (REG_SZ, or
  // REG_EXPAND_SZ unexpanded) ends at its first zero.
  std::optional<std::wstring> ReadText(const wchar_t* name) const;
  std::optional<DWORD> ReadDword(const wchar_t* name) const;

  [[nodiscard]] bool WriteText(const wchar_t* name, const std::wstring& text) const;
  [[nodiscard]] bool WriteDword(const wchar_t* name, DWORD number) const;

  // Also true when there was no such value.
  [[nodiscard]] bool DeleteValue(const wchar_t* name) const;

 private:
  bool Write(const wchar_t* name, DWORD type, const void* data, size_t size) const;

  UniqueResource<HKEY, RegCloseKey> key_;
};

}  // namespace zorv
