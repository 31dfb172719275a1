#pragma once

#include "base/win32.h"

// Starting a program without the caller's elevation: the shell, which runs unelevated, starts it
// on the caller's behalf. A window hook of this library in the shell's thread reads the request
// from the library's shared data section, which every process that loads the library sees.
namespace zorv::tokmod {

// ShellExecuteExW with SW_SHOWNORMAL; a null verb is the default one. The process handle is
// written only when `process` is given.
BOOL RunProgram(HWND window, const wchar_t* verb, const wchar_t* program, const wchar_t* parameters,
                const wchar_t* directory, HANDLE* process);

// From Vista on: the elevation type of the process token.
bool GetElevationType(TOKEN_ELEVATION_TYPE& type);

// Has the shell start the program; before Vista, without a shell window or when the shell cannot
// be asked, the program is started here. On 64-bit Windows nothing is started. Texts of 260
// characters or more are refused. Requests of all processes are taken one at a time.
BOOL RunNonElevated(HWND window, const wchar_t* program, const wchar_t* parameters,
                    const wchar_t* directory, HANDLE* process);

}  // namespace zorv::tokmod
