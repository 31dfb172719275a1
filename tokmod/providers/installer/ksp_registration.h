#pragma once

#include "base/win32.h"

namespace zorv::tokmod {

// Registers the library with CNG, through that copy of Bcrypt.dll, as the key storage provider
// named in IdentityStrings, with the CSP's name as its alias and at the bottom of the priority
// list. Non-zero on success; a provider that is registered already counts as success.
int RegisterKsp(HMODULE bcrypt);

// Takes the provider out of the key storage context and removes its registration; the context's
// function itself stays. Non-zero on success, also when the provider was not registered.
int UnregisterKsp(HMODULE bcrypt);

}  // namespace zorv::tokmod
