#include "regdesk/monitor/user_pin.h"

namespace zorv::regdesk {

CK_RV ChangeUserPin(const TokenId& token, std::string_view oldPin, std::string_view newPin) {
  if (!token.IsPresent()) return CKR_DEVICE_REMOVED;
  const TokenSession session(token.slot);
  if (session.OpenResult() != CKR_OK) return session.OpenResult();
  session.Logout();
  CK_RV result = session.Login(CKU_USER, oldPin);
  if (result == CKR_OK) result = session.SetPin(oldPin, newPin);
  session.Logout();
  return result;
}

int GetPinRetriesLeft(CK_SLOT_ID slot) {
  E_PIN_INFO info{};
  return Auxiliary().E_GetPinInfo(slot, &info) == CKR_OK ? info.userRemainingRetries : 0;
}

}  // namespace zorv::regdesk
