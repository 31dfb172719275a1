#pragma once

#include "base/win32.h"

namespace zorv::tokmod {

// The status code of the thread's last provider call, which the exports hand to SetLastError.
DWORD& LastErrorSlot();

// Stores a failure for the caller and gives FALSE, for `return Fail(NTE_BAD_KEY);`.
inline BOOL Fail(HRESULT code) {
  LastErrorSlot() = static_cast<DWORD>(code);
  return FALSE;
}

// Runs once for each new context manager of a Windows session: sets up the library's language and
// looks at the host program.
void InitProviderLanguage();

// Whether the host is the spreadsheet program, which expects every RC4 call of the CryptoAPI
// provider to start the key stream afresh.
bool HostIsExcel();

}  // namespace zorv::tokmod
