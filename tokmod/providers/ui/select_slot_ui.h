#pragma once

#include <map>

#include "tokmod/core/slots/slot.h"

namespace zorv::tokmod {

using SlotMap = std::map<CK_SLOT_ID, SlotPtr>;

// Lets the user choose one of the tokens in `slots`; call it with no slot locked. S_OK with the
// choice (0 when no token could be listed), SCARD_W_CANCELLED_BY_USER, or NTE_FAIL for no slots.
[[nodiscard]] HRESULT SelectTokenSlot(HWND owner, const SlotMap& slots, CK_SLOT_ID& chosen);

}  // namespace zorv::tokmod
