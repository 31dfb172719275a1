#include "base/system_library.h"
#include "base/text.h"
#include "tokdesk/checks/middleware_checker.h"
#include "tokdesk/common/files.h"
#include "tokdesk/common/product_settings.h"
#include "tokdesk/common/shell.h"
#include "tokdesk/token/token_manager.h"

#include <tlhelp32.h>

namespace zorv::tokdesk {
namespace {

constexpr wchar_t kRegdesk[] = L"regdesk.exe";
constexpr wchar_t kProviderKey[] =
    L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\ZORV-CA Kel PKI Token CSP v1.0";
constexpr int kStartLooks = 3;
constexpr DWORD kStartLookPauseMs = 200;

struct RequiredValue {
  const wchar_t* name;
  DWORD type;
};

constexpr RequiredValue kProductValues[] = {{L"Version", REG_SZ},
                                            {L"AutoLogout", REG_DWORD},
                                            {L"CertReminder", REG_DWORD},
                                            {L"LanguageId", REG_SZ},
                                            {L"Path", REG_SZ}};
constexpr RequiredValue kProviderValues[] = {
    {L"Image Path", REG_SZ}, {L"Signature", REG_BINARY}, {L"Type", REG_DWORD}};

constexpr const wchar_t* kInstalledFiles[] = {
    L"\\regdesk.exe", L"\\zorv-ca_kel_cfg.ini", L"\\lang\\regdesk_1033.lng",
    L"\\lang\\tokmod_1033.lng", L"\\lang\\tokdesk_1033.lng"};
constexpr const wchar_t* kSystemFiles[] = {L"\\tokmod.dll", L"\\tokmod.sig", L"\\tokmod_s.dll"};

// Present, of that type and not empty.
bool HasValue(const RegistryKey& key, const RequiredValue& value) {
  DWORD type = REG_NONE, size = 0;
  return RegQueryValueExW(key.Get(), value.name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
         type == value.type && size > 0;
}

bool HasAllValues(const RegistryKey& key, std::span<const RequiredValue> values) {
  return key &&
         std::ranges::all_of(values, [&](const auto& value) { return HasValue(key, value); });
}

std::wstring WindowsFolder() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(folder, std::size(folder));
  return {folder, length < std::size(folder) ? length : 0};
}

bool RunsUnderWow64() {
  using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
  const auto isWow64 =
      FindExport<IsWow64ProcessFunction>(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process");
  BOOL wow64 = FALSE;
  return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

// The real System32 for this thread while it lives, on 64-bit Windows too.
class NativeSystemFolder {
 public:
  NativeSystemFolder() {
    if (disable_) disabled_ = disable_(&previous_);
  }
  ~NativeSystemFolder() {
    if (disabled_ && revert_) revert_(previous_);
  }

 private:
  using Disable = BOOL(WINAPI*)(PVOID*);
  using Revert = BOOL(WINAPI*)(PVOID);
  const HMODULE kernel_ = GetModuleHandleW(L"kernel32.dll");
  const Disable disable_ = FindExport<Disable>(kernel_, "Wow64DisableWow64FsRedirection");
  const Revert revert_ = FindExport<Revert>(kernel_, "Wow64RevertWow64FsRedirection");
  PVOID previous_ = nullptr;
  bool disabled_ = false;
};

void NoteMissing(const std::wstring& folder, std::span<const wchar_t* const> names,
                 std::wstring& missing) {
  for (const wchar_t* name : names) {
    if (!desk::FileExists(folder + name)) missing += folder + name + L",";
  }
}

// An unreadable token shows in the certificate check.
CheckFlags PinFlags(CSlotToken& token) {
  CK_TOKEN_INFO info;
  if (token.EnsureSession() != CKR_OK || token.GetTokenInfo(info) != CKR_OK) return 0;
  return (info.flags & CKF_USER_PIN_LOCKED ? CHK_USER_PIN_LOCKED : 0) |
         (info.flags & CKF_SO_PIN_LOCKED ? CHK_SO_PIN_LOCKED : 0) |
         (info.flags & CKF_USER_PIN_TO_BE_CHANGED ? CHK_USER_PIN_TO_CHANGE : 0);
}

// Both registry views must hold the provider's entry.
CheckFlags CspRegistrationFlags() {
  for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    const RegistryKey key =
        RegistryKey::Open(HKEY_LOCAL_MACHINE, kProviderKey, KEY_QUERY_VALUE | view);
    if (!HasAllValues(key, kProviderValues)) return CHK_CSP_CORRUPT;
  }
  return 0;
}

}  // namespace

std::wstring CMiddlewareChecker::GetInstallPath() { return desk::ReadProductText(L"Path"); }

CheckFlags CMiddlewareChecker::CheckIntegrity(std::wstring& missingFiles) const {
  CheckFlags flags =
      HasAllValues(desk::OpenProductKey(), kProductValues) ? 0 : CHK_REGISTRY_CORRUPT;
  std::wstring missing;
  const std::wstring install = GetInstallPath();
  if (install.empty()) flags |= CHK_REGISTRY_CORRUPT;
  if (!install.empty()) NoteMissing(install, kInstalledFiles, missing);
  const std::wstring windows = WindowsFolder();
  {
    const NativeSystemFolder native;
    NoteMissing(windows + L"\\System32", kSystemFiles, missing);
  }
  if (RunsUnderWow64()) NoteMissing(windows + L"\\SysWOW64", kSystemFiles, missing);
  if (!missing.empty()) {
    flags |= CHK_FILES_MISSING;
    missingFiles = missing;
  }
  return flags;
}

CheckFlags CMiddlewareChecker::CheckPkcs11AndCsp() const {
  CheckFlags flags = FindProcess(kRegdesk) ? 0 : CHK_REGDESK_NOT_RUNNING;
  if (CSlotToken* token = CTokenManager::Instance().CurrentToken()) {
    flags |= PinFlags(*token);
  } else {
    flags |= CHK_NO_TOKEN;
  }
  return flags | CspRegistrationFlags();
}

DWORD CMiddlewareChecker::FindProcess(std::wstring_view executable) {
  const UniqueHandle snapshot = OwnFileHandle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
       more = Process32NextW(snapshot.Get(), &entry)) {
    if (EqualsIgnoreCase(UpToZero(entry.szExeFile, std::size(entry.szExeFile)), executable))
      return entry.th32ProcessID;
  }
  return 0;
}

CheckFlags CMiddlewareChecker::StartRegdesk() const {
  const std::wstring install = GetInstallPath();
  const std::wstring program = install + L"\\" + kRegdesk;
  if (install.empty() || !desk::FileExists(program)) return CHK_START_FAILED;
  const DWORD started = desk::RunShellCommand(nullptr, program);
  for (int look = 0; look < kStartLooks; ++look) {
    if (FindProcess(kRegdesk)) return started == ERROR_SUCCESS ? 0 : CHK_START_FAILED;
    Sleep(kStartLookPauseMs);
  }
  return CHK_START_FAILED;
}

}  // namespace zorv::tokdesk
