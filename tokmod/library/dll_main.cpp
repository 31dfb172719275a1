#include "base/win32.h"
#include "tokmod/library/registrations.h"

// Nothing is torn down here. Once the library has threads it is pinned, so it is detached only when
// the process exits: its threads are then gone, perhaps with locks held.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) zorv::tokmod::LoadTimeRegistrations();
  return TRUE;
}
