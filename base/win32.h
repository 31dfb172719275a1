#pragma once

// Include this instead of <windows.h>, and call the W or A form of a function by its full name.

#include <winsock2.h>

#include <windows.h>

// These macros would rename our own member functions.
#undef CreateDirectory
#undef CreateFile
#undef CreateMutex
#undef DeleteFile
#undef GetFreeSpace
#undef GetObject
#undef RemoveDirectory
