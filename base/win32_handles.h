#pragma once

#include "base/unique_resource.h"
#include "base/win32.h"

#include <wincrypt.h>

namespace zorv {

using UniqueHandle = UniqueResource<HANDLE, CloseHandle>;
using UniqueModule = UniqueResource<HMODULE, FreeLibrary>;
using UniqueLocalMemory = UniqueResource<HLOCAL, LocalFree>;
using UniqueMappedView = UniqueResource<void*, UnmapViewOfFile>;
using UniqueCertificate = UniqueResource<PCCERT_CONTEXT, CertFreeCertificateContext>;

// For the functions that fail with INVALID_HANDLE_VALUE instead of null.
inline UniqueHandle OwnFileHandle(HANDLE handle) {
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace zorv
