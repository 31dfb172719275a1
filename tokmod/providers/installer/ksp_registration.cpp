#include "tokmod/providers/installer/ksp_registration.h"

#include <bcrypt.h>
#include <ncrypt.h>

#include <iterator>

#include "base/system_library.h"
#include "tokmod/core/base/identity_strings.h"

namespace zorv::tokmod {
namespace {

// The registration half of Bcrypt.dll, which the compiler's headers leave out.
using RegisterProvider = NTSTATUS(WINAPI*)(LPCWSTR provider, ULONG flags, CRYPT_PROVIDER_REG*);
using AddContextFunction = NTSTATUS(WINAPI*)(ULONG table, LPCWSTR context, ULONG interfaceId,
                                             LPCWSTR function, ULONG position);
using AddContextFunctionProvider = NTSTATUS(WINAPI*)(ULONG table, LPCWSTR context,
                                                     ULONG interfaceId, LPCWSTR function,
                                                     LPCWSTR provider, ULONG position);
using RemoveContextFunctionProvider = NTSTATUS(WINAPI*)(ULONG table, LPCWSTR context,
                                                        ULONG interfaceId, LPCWSTR function,
                                                        LPCWSTR provider);
using UnregisterProvider = NTSTATUS(WINAPI*)(LPCWSTR provider);

constexpr NTSTATUS kAlreadyThere =
    static_cast<NTSTATUS>(0xC0000035);                             // STATUS_OBJECT_NAME_COLLISION
constexpr NTSTATUS kNotThere = static_cast<NTSTATUS>(0xC0000225);  // STATUS_NOT_FOUND
constexpr wchar_t kFunction[] = L"KEY_STORAGE";

bool Succeeded(NTSTATUS status, NTSTATUS alsoFine) { return status >= 0 || status == alsoFine; }

}  // namespace

int RegisterKsp(HMODULE bcrypt) {
  const auto registerProvider = FindExport<RegisterProvider>(bcrypt, "BCryptRegisterProvider");
  const auto addFunction = FindExport<AddContextFunction>(bcrypt, "BCryptAddContextFunction");
  const auto addProvider =
      FindExport<AddContextFunctionProvider>(bcrypt, "BCryptAddContextFunctionProvider");
  if (!registerProvider || !addFunction || !addProvider) return 0;

  // The registration record asks for writable strings that it never writes.
  wchar_t function[std::size(kFunction)];
  std::copy(std::begin(kFunction), std::end(kFunction), function);
  PWSTR functions[] = {function};
  CRYPT_INTERFACE_REG storage = {NCRYPT_KEY_STORAGE_INTERFACE, CRYPT_LOCAL, 1, functions};
  PCRYPT_INTERFACE_REG interfaces[] = {&storage};
  CRYPT_IMAGE_REG userMode = {const_cast<PWSTR>(IdentityStrings::kLibraryFileName), 1, interfaces};
  PWSTR aliases[] = {const_cast<PWSTR>(IdentityStrings::kCspName)};
  CRYPT_PROVIDER_REG registration = {1, aliases, &userMode, nullptr};

  const wchar_t* provider = IdentityStrings::kKspName;
  return Succeeded(registerProvider(provider, 0, &registration), kAlreadyThere) &&
         Succeeded(addFunction(CRYPT_LOCAL, nullptr, NCRYPT_KEY_STORAGE_INTERFACE, kFunction,
                               CRYPT_PRIORITY_BOTTOM),
                   kAlreadyThere) &&
         Succeeded(addProvider(CRYPT_LOCAL, nullptr, NCRYPT_KEY_STORAGE_INTERFACE, kFunction,
                               provider, CRYPT_PRIORITY_BOTTOM),
                   kAlreadyThere);
}

int UnregisterKsp(HMODULE bcrypt) {
  const auto removeProvider =
      FindExport<RemoveContextFunctionProvider>(bcrypt, "BCryptRemoveContextFunctionProvider");
  const auto unregisterProvider =
      FindExport<UnregisterProvider>(bcrypt, "BCryptUnregisterProvider");
  if (!removeProvider || !unregisterProvider) return 0;
  const wchar_t* provider = IdentityStrings::kKspName;
  const bool removed = Succeeded(
      removeProvider(CRYPT_LOCAL, nullptr, NCRYPT_KEY_STORAGE_INTERFACE, kFunction, provider),
      kNotThere);
  return Succeeded(unregisterProvider(provider), kNotThere) && removed;
}

}  // namespace zorv::tokmod
