// Stands in for the browser and the token manager: appends its command line, as one line, to the
// file that ZORV_RECORDER_REPORT names.
#include <fstream>
#include <string>

#include "base/text.h"
#include "base/win32.h"

int main() {
  wchar_t report[MAX_PATH];
  if (!GetEnvironmentVariableW(L"ZORV_RECORDER_REPORT", report, MAX_PATH)) return 1;
  std::ofstream(report, std::ios::app) << zorv::WideToUtf8(GetCommandLineW()) << '\n';
  return 0;
}
