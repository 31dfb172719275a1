/*
 * Finds the system folder and loads libraries from it by absolute path, giving an empty module
 * when either step fails.
 */
#include "base/system_library.h"

namespace zorv {

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // When the buffer is too small the call returns the size needed, which is not below MAX_PATH; on
  // failure it returns zero, which also gives an empty string.
  return length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

UniqueModule LoadSystemLibrary(std::wstring_view fileName) {
  std::wstring path = SystemFolder();
  if (path.empty()) return {};
  path.append(L"\\").append(fileName);
  return UniqueModule(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

}  // namespace zorv
