// Started by the elevator's tests: writes the id of the process that started it into the file
// that ZORV_STARTED_REPORT names.
#include <filesystem>
#include <fstream>
#include <string>

#include "base/unique_resource.h"
#include "base/win32.h"

#include <tlhelp32.h>

int main() {
  wchar_t report[MAX_PATH];
  if (!GetEnvironmentVariableW(L"ZORV_STARTED_REPORT", report, MAX_PATH)) return 1;
  const zorv::UniqueResource<HANDLE, CloseHandle> snapshot(
      CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {.dwSize = sizeof entry};
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
       more = Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID != GetCurrentProcessId()) continue;
    std::ofstream(std::filesystem::path(report)) << entry.th32ParentProcessID;
    return 0;
  }
  return 2;
}
