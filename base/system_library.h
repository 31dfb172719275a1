#pragma once

#include <string>
#include <string_view>

#include "base/win32_handles.h"

namespace zorv {

// The Windows system folder without a trailing backslash; empty on failure.
std::wstring SystemFolder();

// Loads a library from the system folder by its full path, so that no namesake is ever picked up.
UniqueModule LoadSystemLibrary(std::wstring_view fileName);

// An export as a pointer of the given type; null when it or the module is missing.
template <typename FunctionPointer>
FunctionPointer FindExport(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<FunctionPointer>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace zorv
