#pragma once

#include "tokmod/core/card/card_session.h"

namespace zorv::tokmod {

// What the card tells without a file or a key.

struct CardMemory {
  CK_ULONG total;
  CK_ULONG free;
};

[[nodiscard]] CK_RV ReadCardMemory(CardSession& session, CardMemory& memory);
[[nodiscard]] CK_RV ReadCardVersion(CardSession& session, CK_VERSION& version);
[[nodiscard]] CK_RV ReadCardRandom(CardSession& session, MutableByteView buffer);

}  // namespace zorv::tokmod
