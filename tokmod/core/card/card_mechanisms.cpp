#include "tokmod/core/card/card_mechanisms.h"

#include <ranges>

namespace zorv::tokmod {

CK_RV CardMechanisms::GetMechanismList(CK_MECHANISM_TYPE* types, CK_ULONG* count) {
  if (!count) return CKR_ARGUMENTS_BAD;
  if (!LoadMechanismTable()) return CKR_DEVICE_ERROR;
  const CK_ULONG capacity = std::exchange(*count, table_->offered.size());
  if (!types) return CKR_OK;
  if (capacity < *count) return kBufferTooSmall;
  std::ranges::copy(std::views::keys(table_->offered), types);
  return CKR_OK;
}

CK_RV CardMechanisms::GetMechanismInfo(CK_MECHANISM_TYPE type, CK_MECHANISM_INFO& info) {
  if (!LoadMechanismTable()) return CKR_DEVICE_ERROR;
  const auto row = table_->offered.find(type);
  if (row == table_->offered.end()) return CKR_MECHANISM_INVALID;
  info = row->second;
  return CKR_OK;
}

CK_RV CardMechanisms::GetMechanismTypes(std::vector<CK_MECHANISM_TYPE>& types) {
  if (!LoadMechanismTable()) return CKR_DEVICE_ERROR;
  types = table_->onCard;
  return CKR_OK;
}

bool CardMechanisms::HasMechanism(CK_MECHANISM_TYPE type) {
  return LoadMechanismTable() && std::ranges::count(table_->onCard, type) != 0;
}

bool CardMechanisms::LoadMechanismTable() {
  constexpr uint8_t kTagMechanisms = 0x85;
  SecureBytes list;
  if (!table_ && session_.GetCardData(kTagMechanisms, 0, list) == CKR_OK) {
    table_ = BuildMechanismTable(list);
  }
  return table_.has_value();
}

}  // namespace zorv::tokmod
