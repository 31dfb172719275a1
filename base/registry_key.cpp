/*
 * Opens or creates registry keys, and reads and writes texts and 32-bit numbers through them. A
 * failed Open or Create returns an object with no key and drops the status code, so callers must
 * test the object or the result of a later call. Reads check the stored type as well as the
 * status, and both writers go through Write.
 */
#include "base/registry_key.h"

#include "base/text.h"

namespace zorv {
namespace {

constexpr size_t kMaxTextLength = 16384;

}  // namespace

RegistryKey RegistryKey::Open(HKEY parent, const std::wstring& path, REGSAM access) {
  RegistryKey result;
  HKEY key;
  if (RegOpenKeyExW(parent, path.c_str(), 0, access, &key) == ERROR_SUCCESS) result.key_.Reset(key);
  return result;
}

RegistryKey RegistryKey::Create(HKEY parent, const std::wstring& path, REGSAM access) {
  RegistryKey result;
  HKEY key;
  if (RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                      &key, nullptr) == ERROR_SUCCESS) {
    result.key_.Reset(key);
  }
  return result;
}

bool RegistryKey::HasValue(const wchar_t* name) const {
  return RegQueryValueExW(Get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::optional<std::wstring> RegistryKey::ReadText(const wchar_t* name) const {
  std::wstring buffer(kMaxTextLength, L'\0');
  // On entry the size is the capacity in bytes, 32768, and on return the bytes stored. A longer
  // value fails the query and is not cut short.
  DWORD type, size = buffer.size() * sizeof(wchar_t);
  if (RegQueryValueExW(Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                       &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return {};
  }
  // Stored text may or may not include its terminator, and UpToZero handles both.
  return std::wstring(UpToZero(buffer.data(), size / sizeof(wchar_t)));
}

std::optional<DWORD> RegistryKey::ReadDword(const wchar_t* name) const {
  DWORD type, number, size = sizeof number;
  if (RegQueryValueExW(Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof number) {
    // The size is checked too, since a shorter value would leave part of the number unset.
    return {};
  }
  return number;
}

bool RegistryKey::WriteText(const wchar_t* name, const std::wstring& text) const {
  // The registry expects the terminator to be counted: "abc" is written as 8 bytes.
  return Write(name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

bool RegistryKey::WriteDword(const wchar_t* name, DWORD number) const {
  return Write(name, REG_DWORD, &number, sizeof number);
}

bool RegistryKey::DeleteValue(const wchar_t* name) const {
  const LSTATUS status = RegDeleteValueW(Get(), name);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool RegistryKey::Write(const wchar_t* name, DWORD type, const void* data, size_t size) const {
  return RegSetValueExW(Get(), name, 0, type, static_cast<const BYTE*>(data), size) ==
         ERROR_SUCCESS;
}

}  // namespace zorv
