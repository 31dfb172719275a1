#include "tokmod/core/platform/share_mem.h"

namespace zorv::tokmod {

PlatformResult CShareMem::Create(const std::wstring& name, size_t size) {
  if (const auto refusal = Check(name, size); refusal != PlatformResult::kOk) return refusal;
  const auto create = [size](SECURITY_ATTRIBUTES* security, const wchar_t* fullName) {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0, size, fullName);
  };
  return Map(CreateKernelObject(name, create), size);
}

PlatformResult CShareMem::Open(const std::wstring& name, size_t size, SessionChoice session) {
  if (const auto refusal = Check(name, size); refusal != PlatformResult::kOk) return refusal;
  const std::wstring fullName = KernelObjectName(name, session);
  return Map(UniqueHandle(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, fullName.c_str())), size);
}

PlatformResult CShareMem::Check(const std::wstring& name, size_t size) const {
  if (view_) return PlatformResult::kAlreadyThere;
  return name.empty() || size == 0 ? PlatformResult::kBadArgument : PlatformResult::kOk;
}

PlatformResult CShareMem::Map(UniqueHandle mapping, size_t size) {
  if (mapping) view_.Reset(MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, size));
  if (!view_) return PlatformResult::kFailed;
  mapping_ = std::move(mapping);
  size_ = size;
  return PlatformResult::kOk;
}

}  // namespace zorv::tokmod
