#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/win32_handles.h"

namespace zorv::tokmod {

// The Windows session whose object is meant.
using SessionChoice = std::optional<DWORD>;
inline constexpr SessionChoice kOwnSession;

// What the caller's named kernel objects start with.
std::wstring NamespacePrefix();

std::wstring KernelObjectName(const std::wstring& name, SessionChoice session = kOwnSession);

// Runs a Create... function of Windows with the library's prefix and security attributes.
UniqueHandle CreateKernelObject(
    const std::wstring& name,
    const std::function<HANDLE(SECURITY_ATTRIBUTES*, const wchar_t* fullName)>& create);

}  // namespace zorv::tokmod
