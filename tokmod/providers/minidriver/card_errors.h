#pragma once

#include "tokmod/core/base/result.h"

namespace zorv::tokmod {

// A result of the token core as the host gets it. Map each code once: some of the core's are
// SCARD_* codes with another meaning.
DWORD MapToCardError(CK_RV result);

}  // namespace zorv::tokmod
