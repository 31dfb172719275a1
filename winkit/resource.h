#pragma once

#include "base/bytes.h"
#include "base/win32.h"

namespace zorv::winkit {

// The bytes of a resource of this module, valid while it is loaded; none when it is missing.
ByteView ResourceBytes(const wchar_t* type, int id);

// An icon of this module. The system owns it.
HICON ResourceIcon(int id);

}  // namespace zorv::winkit
