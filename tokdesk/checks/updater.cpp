#include "base/hex.h"
#include "base/system_random.h"
#include "base/text.h"
#include "base/win32_handles.h"
#include "tokdesk/checks/middleware_checker.h"
#include "tokdesk/checks/updater_command.h"
#include "tokdesk/common/files.h"
#include "tokdesk/common/product_settings.h"
#include "tokdesk/common/shell.h"
#include "tokdesk/controls/message_box.h"
#include "winkit/window.h"

#include <sddl.h>

namespace zorv::tokdesk {
namespace {

constexpr wchar_t kUpdaterMutex[] = L"ZORVCAKELUPDATER_";
constexpr wchar_t kUpdaterName[] = L"Updater.exe";
constexpr wchar_t kResourceType[] = L"Updater";
constexpr int kResourceId = 192;
constexpr int kFolderTries = 4;

using UniqueSecurityDescriptor = UniqueResource<PSECURITY_DESCRIPTOR, LocalFree>;

// The mutex only tells whether an updater holds it; it excludes nothing.
bool UpdaterRunning() {
  UniqueHandle mutex(CreateMutexW(nullptr, TRUE, kUpdaterMutex));
  const bool running = !mutex || GetLastError() == ERROR_ALREADY_EXISTS;
  if (mutex && !running) ReleaseMutex(mutex.Get());
  return running;
}

std::optional<ByteView> UpdaterResource() {
  const HMODULE module = winkit::ThisModule();
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kResourceId), kResourceType);
  const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const auto* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  const DWORD size = found ? SizeofResource(module, found) : 0;
  if (!bytes || size == 0) return std::nullopt;
  return ByteView(bytes, size);
}

// Full control for the current user alone, and nobody else.
UniqueSecurityDescriptor OwnerOnly() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  const UniqueHandle owned(token);
  alignas(TOKEN_USER) uint8_t buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  wchar_t* sid = nullptr;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) ||
      !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    return {};
  }
  const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                       nullptr);
  return UniqueSecurityDescriptor(descriptor);
}

// A folder of the temporary folder that did not exist before, which only this user may enter.
std::wstring FreshFolder() {
  const std::wstring temporary = desk::TemporaryFolder();
  const UniqueSecurityDescriptor descriptor = OwnerOnly();
  if (temporary.empty() || !descriptor) return {};
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.Get(), FALSE};
  for (int tries = 0; tries < kFolderTries; ++tries) {
    uint8_t random[8];
    if (!SystemRandom(random)) return {};
    const std::wstring folder = temporary + L"ZORV-Updater-" + Utf8ToWide(BytesToHex(random));
    if (CreateDirectoryW(folder.c_str(), &attributes)) return folder + L"\\";
  }
  return {};
}

// Writes the program to a new file and keeps it open for reading only, so that nothing can change
// it before it has started. Null on any failure, which leaves no file.
UniqueHandle WriteProgram(const std::wstring& path, ByteView program) {
  UniqueHandle file = OwnFileHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  DWORD written = 0;
  const bool whole = WriteFile(file.Get(), program.data(), program.size(), &written, nullptr) &&
                     written == program.size();
  if (CloseHandle(file.Release()) && whole) {
    UniqueHandle reading = OwnFileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                     nullptr, OPEN_EXISTING, 0, nullptr));
    if (reading) return reading;
  }
  DeleteFileW(path.c_str());
  return {};
}

bool StartUpdater() {
  const std::wstring link = desk::ReadProductText(L"updateLink");
  const std::optional<ByteView> program = UpdaterResource();
  if (!desk::IsWebUrl(link) || !program) return false;
  const std::wstring folder = FreshFolder();
  if (folder.empty()) return false;
  const std::wstring path = folder + kUpdaterName;
  const UniqueHandle locked = WriteProgram(path, *program);
  if (!locked) return false;
  const std::wstring install = CMiddlewareChecker::GetInstallPath();
  const std::wstring commandLine =
      UpdaterCommandLine({link, GetUninstallCommand(install), install});
  return desk::RunShellCommand(nullptr, path, commandLine) == ERROR_SUCCESS;
}

}  // namespace

void CMiddlewareChecker::RunUpdater() const {
  if (UpdaterRunning()) return ShowWarning({30028, L"Updater already running."});
  if (!StartUpdater())
    ShowWarning({5125, L"Failed to update middleware. Please re-install middleware."});
}

}  // namespace zorv::tokdesk
