#pragma once

#include "base/win32_handles.h"

namespace zorv::tokmod {

// Opens a kernel object to every process that may load the library, sandboxed ones included: a
// null DACL and the low integrity label.
class SecurityAttributes {
 public:
  SecurityAttributes();
  SecurityAttributes(const SecurityAttributes&) = delete;

  // Null when they could not be built.
  SECURITY_ATTRIBUTES* Get() { return attributes_.lpSecurityDescriptor ? &attributes_ : nullptr; }

 private:
  void AddLowIntegrityLabel();

  UniqueLocalMemory labelDescriptor_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace zorv::tokmod
