#pragma once

#include <map>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "include/cryptoki.h"

namespace zorv::tokmod {

// What a slot offers: the library's own mechanisms, merged with those that the card lists.
struct MechanismTable {
  std::map<CK_MECHANISM_TYPE, CK_MECHANISM_INFO> offered;
  std::vector<CK_MECHANISM_TYPE> onCard;  // In the card's order.
  uint8_t rsaKeySizeFlags = 0;
};

// Nothing when the card's list is shorter than it claims to be.
std::optional<MechanismTable> BuildMechanismTable(ByteView cardList);

}  // namespace zorv::tokmod
