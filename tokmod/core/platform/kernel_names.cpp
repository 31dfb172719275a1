#include "tokmod/core/platform/kernel_names.h"

#include "tokmod/core/platform/os_info.h"
#include "tokmod/core/platform/security_attributes.h"
#include "tokmod/core/platform/windows_session.h"

namespace zorv::tokmod {
namespace {

std::wstring SessionPrefix(DWORD id) { return L"Session\\" + std::to_wstring(id) + L"\\"; }

}  // namespace

std::wstring NamespacePrefix() {
  if (OsInfo::Get().IsWin9x()) return L"";
  if (!OsInfo::Get().IsVistaOrLater()) return L"Global\\";
  const auto id = GetCallerSessionId();
  return id ? SessionPrefix(*id) : L"Local\\";
}

std::wstring KernelObjectName(const std::wstring& name, SessionChoice session) {
  return (session ? SessionPrefix(*session) : NamespacePrefix()) + name;
}

UniqueHandle CreateKernelObject(
    const std::wstring& name,
    const std::function<HANDLE(SECURITY_ATTRIBUTES*, const wchar_t* fullName)>& create) {
  SecurityAttributes security;
  const std::wstring fullName = KernelObjectName(name);
  UniqueHandle object(create(security.Get(), fullName.c_str()));
  // An app container of Windows 8 has no way into the session's namespace.
  if (!object && GetLastError() == ERROR_PATH_NOT_FOUND && OsInfo::Get().IsWin8()) {
    object.Reset(create(nullptr, name.c_str()));
  }
  return object;
}

}  // namespace zorv::tokmod
