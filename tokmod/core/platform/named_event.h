#pragma once

#include <string>

#include "tokmod/core/platform/kernel_names.h"

namespace zorv::tokmod {

// Auto-reset events in the session's namespace. Both give an empty handle on failure.

inline UniqueHandle CreateNamedEvent(const std::wstring& name) {
  return CreateKernelObject(name, [](SECURITY_ATTRIBUTES* security, const wchar_t* fullName) {
    return CreateEventW(security, FALSE, FALSE, fullName);
  });
}

inline UniqueHandle OpenNamedEvent(const std::wstring& name) {
  return UniqueHandle(OpenEventW(EVENT_ALL_ACCESS, FALSE, KernelObjectName(name).c_str()));
}

}  // namespace zorv::tokmod
