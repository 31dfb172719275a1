#pragma once

#include <string>

#include "base/bytes.h"
#include "base/win32_handles.h"
#include "tokmod/core/platform/kernel_names.h"
#include "tokmod/core/platform/platform_result.h"

namespace zorv::tokmod {

// A view of named shared memory. An existing block that is smaller than `size` is refused.
class CShareMem {
 public:
  PlatformResult Create(const std::wstring& name, size_t size);
  PlatformResult Open(const std::wstring& name, size_t size, SessionChoice session = kOwnSession);

  // Empty while nothing is mapped.
  MutableByteView View() const { return {static_cast<uint8_t*>(view_.Get()), size_}; }

 private:
  PlatformResult Check(const std::wstring& name, size_t size) const;
  PlatformResult Map(UniqueHandle mapping, size_t size);

  UniqueHandle mapping_;
  UniqueMappedView view_;
  size_t size_ = 0;
};

}  // namespace zorv::tokmod
