#pragma once

#include "regdesk/monitor/token.h"

namespace zorv::regdesk {

// Leaves nobody logged in. CKR_DEVICE_REMOVED when the token is no longer in its slot.
[[nodiscard]] CK_RV ChangeUserPin(const TokenId& token, std::string_view oldPin,
                                  std::string_view newPin);

// Zero when the token does not say.
int GetPinRetriesLeft(CK_SLOT_ID slot);

}  // namespace zorv::regdesk
