// Stands in for the middleware updater: holds the updater's mutex as the real one does, and
// appends where it runs from and what it was told to the temporary folder's "updater_stub.log",
// one line each. It ends when the test sets the event "updater_stub_release", or after a minute.
#include <string>

#include "base/text.h"
#include "base/win32_handles.h"

namespace {

constexpr DWORD kLongestRunMs = 60000;

// What follows the program's own name and the blank after it.
std::wstring_view Arguments(std::wstring_view line) {
  const size_t end = line.starts_with(L'"') ? line.find(L'"', 1) + 1 : line.find(L' ');
  if (end == 0 || end >= line.size()) return {};
  return line.substr(end + 1);
}

// Appends one start's record and closes the log at once, so that the test can read it while the
// stand-in keeps running. Both sides share it for reading and writing: a stand-in started twice
// must still be recorded.
bool Record(const std::string& record) {
  wchar_t temporary[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temporary);
  const zorv::UniqueHandle log = zorv::OwnFileHandle(CreateFileW(
      (std::wstring(temporary) + L"updater_stub.log").c_str(), FILE_APPEND_DATA,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return log && WriteFile(log.Get(), record.data(), record.size(), &written, nullptr) &&
         written == record.size();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace zorv;
  const UniqueHandle mutex(CreateMutexW(nullptr, TRUE, L"ZORVCAKELUPDATER_"));
  const UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, L"updater_stub_release"));
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (!Record(WideToUtf8(std::wstring(self) + L"\n" + std::wstring(Arguments(GetCommandLineW())) +
                         L"\n"))) {
    return 1;
  }
  // Waiting for messages as a window would tells whoever started it that it is ready.
  const ULONGLONG end = GetTickCount64() + kLongestRunMs;
  for (ULONGLONG now; (now = GetTickCount64()) < end;) {
    const HANDLE handles[] = {release.Get()};
    if (MsgWaitForMultipleObjects(1, handles, FALSE, end - now, QS_ALLINPUT) == WAIT_OBJECT_0)
      break;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return 0;
}
