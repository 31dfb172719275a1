#include "tokmod/providers/installer/elevator.h"

#include <shellapi.h>

#include <cstddef>
#include <string_view>

#include "base/secure_memory.h"
#include "base/unique_resource.h"
#include "tokmod/core/base/identity_strings.h"
#include "tokmod/core/platform/os_info.h"
#include "tokmod/core/platform/security_attributes.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kTextField = 260;  // characters, the terminating zero included

// The request as every copy of the library sees it, the shell's included. Its layout is shared
// by all the library's copies on the machine.
struct ElevatorRecord {
  HHOOK hook;  // of the request in progress; null between requests
  UINT message;
  BOOL result;
  BOOL wantProcess;
  wchar_t program[kTextField];
  wchar_t parameters[kTextField];
  wchar_t directory[kTextField];
  HANDLE process;
};
static_assert(sizeof(ElevatorRecord) == 1580);
static_assert(offsetof(ElevatorRecord, message) == 4);
static_assert(offsetof(ElevatorRecord, result) == 8);
static_assert(offsetof(ElevatorRecord, wantProcess) == 12);
static_assert(offsetof(ElevatorRecord, program) == 16);
static_assert(offsetof(ElevatorRecord, parameters) == 536);
static_assert(offsetof(ElevatorRecord, directory) == 1056);
static_assert(offsetof(ElevatorRecord, process) == 1576);

ElevatorRecord g_record __attribute__((section("ve_share"), shared)) = {};

// The result field until the shell has answered: some shells reply to the message before their
// hooks have run, so the requester waits for the answer itself.
constexpr BOOL kNoAnswer = -1;
constexpr DWORD kAnswerDeadlineMs = 30000, kAnswerPollMs = 10;

constexpr wchar_t kMessageName[] = L"VistaElevatorMsg";
constexpr wchar_t kShellClass[] = L"Progman";

bool IsShellWindow(HWND window) {
  wchar_t name[std::size(kShellClass) + 1] = {};
  return GetClassNameW(window, name, std::size(name)) && std::wstring_view(name) == kShellClass;
}

// False when the text does not fit, and then nothing is written.
bool CopyInto(wchar_t (&field)[kTextField], const wchar_t* text) {
  const std::wstring_view source = text ? text : L"";
  if (source.size() >= kTextField) return false;
  source.copy(field, source.size());
  field[source.size()] = 0;
  return true;
}

// Another process may have written the field: it is read only up to its end.
void CopyOut(wchar_t (&out)[kTextField], const volatile wchar_t (&field)[kTextField]) {
  for (size_t i = 0; i < kTextField; ++i) out[i] = field[i];
  out[kTextField - 1] = 0;
}

void ClearRequest() {
  const UINT message = g_record.message;
  SecureZeroMemory(&g_record, sizeof g_record);
  g_record.message = message;
}

// Runs in the shell's thread after its window has handled a message. It acts only on our message
// to the shell window while a request is pending, and only once for each.
LRESULT CALLBACK ElevatorHookProc(int code, WPARAM wParam, LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  const HHOOK hook = g_record.hook;
  if (code >= 0 && call && g_record.hook && g_record.message && call->message == g_record.message &&
      g_record.program[0] && IsShellWindow(call->hwnd)) {
    wchar_t program[kTextField], parameters[kTextField], directory[kTextField];
    CopyOut(program, g_record.program);
    CopyOut(parameters, g_record.parameters);
    CopyOut(directory, g_record.directory);
    g_record.program[0] = 0;
    HANDLE process = nullptr;
    const bool wantProcess = g_record.wantProcess;
    g_record.result = RunProgram(call->hwnd, nullptr, program, parameters, directory,
                                 wantProcess ? &process : nullptr);
    if (wantProcess) g_record.process = process;
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

HMODULE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<const wchar_t*>(&ElevatorHookProc), &module);
  return module;
}

// One request at a time, from every process and session: the record is the machine's only one.
UniqueHandle TakeRequestLock() {
  SecurityAttributes security;
  const std::wstring name =
      std::wstring(L"Global\\") + IdentityStrings::kKernelObjectGuid + L"_elevator";
  UniqueHandle mutex(CreateMutexW(security.Get(), FALSE, name.c_str()));
  if (!mutex) return {};
  const DWORD waited = WaitForSingleObject(mutex.Get(), INFINITE);
  return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED ? std::move(mutex) : UniqueHandle();
}

enum class ShellAnswer { kNotAsked, kStarted, kFailed, kUnanswered };

// Waits until the shell's hook has answered, or, failing that, says whether it took the request.
ShellAnswer AwaitAnswer() {
  for (const DWORD start = GetTickCount(); GetTickCount() - start < kAnswerDeadlineMs;) {
    if (g_record.result != kNoAnswer)
      return g_record.result ? ShellAnswer::kStarted : ShellAnswer::kFailed;
    Sleep(kAnswerPollMs);
  }
  // Taken but unanswered: trying again here could start the program twice.
  return g_record.program[0] ? ShellAnswer::kNotAsked : ShellAnswer::kUnanswered;
}

// The shell route; kNotAsked when it is not available. Once there is a shell, a missing owner
// window of a direct start becomes the foreground window.
ShellAnswer AskShell(HWND& window, const wchar_t* program, const wchar_t* parameters,
                     const wchar_t* directory, HANDLE* process) {
  if (!g_record.message) g_record.message = RegisterWindowMessageW(kMessageName);
  const HWND shell = FindWindowW(kShellClass, nullptr);
  if (shell && !window) window = GetForegroundWindow();
  const HMODULE module = OwnModule();
  if (!g_record.message || !shell || !module) return ShellAnswer::kNotAsked;
  const UniqueHandle lock = TakeRequestLock();
  if (!lock) return ShellAnswer::kNotAsked;
  const ScopeExit release([&] { ReleaseMutex(lock.Get()); });

  const HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, ElevatorHookProc, module,
                                       GetWindowThreadProcessId(shell, nullptr));
  if (!hook) return ShellAnswer::kNotAsked;
  ClearRequest();
  CopyInto(g_record.program, program);
  CopyInto(g_record.parameters, parameters);
  CopyInto(g_record.directory, directory);
  g_record.wantProcess = process != nullptr;
  g_record.result = kNoAnswer;
  g_record.hook = hook;
  SendMessageW(shell, g_record.message, 0, 0);
  const ShellAnswer answer = AwaitAnswer();
  if (process) *process = answer == ShellAnswer::kStarted ? g_record.process : nullptr;
  UnhookWindowsHookEx(hook);
  ClearRequest();
  return answer;
}

}  // namespace

BOOL RunProgram(HWND window, const wchar_t* verb, const wchar_t* program, const wchar_t* parameters,
                const wchar_t* directory, HANDLE* process) {
  SHELLEXECUTEINFOW info = {.cbSize = sizeof info,
                            .fMask = process ? static_cast<ULONG>(SEE_MASK_NOCLOSEPROCESS) : 0,
                            .hwnd = window,
                            .lpVerb = verb,
                            .lpFile = program,
                            .lpParameters = parameters,
                            .lpDirectory = directory,
                            .nShow = SW_SHOWNORMAL};
  static_assert(sizeof info == 60);
  const BOOL result = ShellExecuteExW(&info);
  if (process) *process = info.hProcess;
  return result;
}

bool GetElevationType(TOKEN_ELEVATION_TYPE& type) {
  if (!OsInfo::Get().IsVistaOrLater()) return false;
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return false;
  DWORD size = 0;
  return GetTokenInformation(token.Get(), TokenElevationType, &type, sizeof type, &size);
}

BOOL RunNonElevated(HWND window, const wchar_t* program, const wchar_t* parameters,
                    const wchar_t* directory, HANDLE* process) {
  for (const wchar_t* text : {program, parameters, directory}) {
    if (text && std::wstring_view(text).size() >= kTextField) return FALSE;
  }
  TOKEN_ELEVATION_TYPE type;
  if (GetElevationType(type)) {
    if (OsInfo::Get().Is64Bit()) return FALSE;
    switch (AskShell(window, program, parameters, directory, process)) {
      case ShellAnswer::kStarted:
        return TRUE;
      case ShellAnswer::kUnanswered:
        return FALSE;
      case ShellAnswer::kFailed:
      case ShellAnswer::kNotAsked:
        break;
    }
  }
  return RunProgram(window, nullptr, program, parameters, directory, process);
}

}  // namespace zorv::tokmod
