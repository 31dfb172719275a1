// What the installer calls to finish an installation. None of them touches a token.
#include <exception>

#include "base/system_library.h"
#include "tokmod/providers/installer/elevator.h"
#include "tokmod/providers/installer/ksp_registration.h"
#include "tokmod/providers/installer/smart_card_service.h"

namespace zorv::tokmod {
namespace {

template <typename Work>
int Guarded(Work work) {
  try {
    return work();
  } catch (...) {
    return 0;
  }
}

// The system's own copy, never a namesake beside the installer.
template <int (*Step)(HMODULE)>
int WithBcrypt() {
  return Guarded([] {
    const UniqueModule bcrypt = LoadSystemLibrary(L"Bcrypt.dll");
    return bcrypt ? Step(bcrypt.Get()) : 0;
  });
}

}  // namespace
}  // namespace zorv::tokmod

using namespace zorv::tokmod;

extern "C" {

int WINAPI eb_StartScardSvc() { return Guarded(StartSmartCardService); }

int WINAPI eb_RegKspProvider() { return WithBcrypt<RegisterKsp>(); }

int WINAPI eb_UnRegKspProvider() { return WithBcrypt<UnregisterKsp>(); }

// The rundll32 shape; the whole command line is the program to start.
void CALLBACK eb_RunNoElevated(HWND window, HINSTANCE, LPWSTR commandLine, int) {
  Guarded([&] { return RunNonElevated(window, commandLine, nullptr, nullptr, nullptr); });
}

}  // extern "C"
