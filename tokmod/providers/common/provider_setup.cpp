#include "tokmod/providers/common/provider_setup.h"

#include <atomic>
#include <cwctype>
#include <string>

#include "tokmod/core/base/identity_strings.h"
#include "tokmod/providers/ui/multi_language.h"

namespace zorv::tokmod {
namespace {

std::atomic<bool> hostIsExcel = false;

bool IsExcelPath(std::wstring path) {
  for (wchar_t& c : path) c = static_cast<wchar_t>(std::towlower(c));
  return path.find(L"excel.exe") != std::wstring::npos;
}

}  // namespace

DWORD& LastErrorSlot() {
  thread_local DWORD code = 0;
  return code;
}

void InitProviderLanguage() {
  kesto::MultiLanguage::ConfigureFromRegistry(IdentityStrings::kProductKey,
                                              IdentityStrings::kLanguageFileStem);
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (IsExcelPath({path, length})) hostIsExcel = true;
}

bool HostIsExcel() { return hostIsExcel; }

}  // namespace zorv::tokmod
