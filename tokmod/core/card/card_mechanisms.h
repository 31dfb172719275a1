#pragma once

#include "tokmod/core/card/card_session.h"
#include "tokmod/core/card/mechanism_table.h"

namespace zorv::tokmod {

// A token's mechanism table, read from the card on first use; see IToken.
class CardMechanisms {
 public:
  explicit CardMechanisms(CardSession& session) : session_(session) {}

  [[nodiscard]] CK_RV GetMechanismList(CK_MECHANISM_TYPE* types, CK_ULONG* count);
  [[nodiscard]] CK_RV GetMechanismInfo(CK_MECHANISM_TYPE type, CK_MECHANISM_INFO& info);
  [[nodiscard]] CK_RV GetMechanismTypes(std::vector<CK_MECHANISM_TYPE>& types);
  bool HasMechanism(CK_MECHANISM_TYPE type);
  uint8_t GetRsaKeySizeFlags() const { return table_ ? table_->rsaKeySizeFlags : 0; }

 private:
  bool LoadMechanismTable();

  CardSession& session_;
  std::optional<MechanismTable> table_;
};

}  // namespace zorv::tokmod
