/*
 * Wraps the library calls for one token around a single stored session. Login, PIN change,
 * attribute reads and object deletion take their handle from UsableSession, while token
 * information, retry counts and the label go by slot and need no session. m_loggedIn is set by a
 * successful Login and cleared when the session is opened or closed or the user logged out, so
 * other methods can test it without asking the library.
 */
#include "tokdesk/token/slot_token.h"

#include <algorithm>
#include <cstring>

#include "tokdesk/common/token_library.h"

namespace zorv::tokdesk {
namespace {

// Null while the library is not bound, so callers test it, directly or through UsableSession,
// before a call.
CK_FUNCTION_LIST* Functions() { return desk::CTokenLibrary::Instance().FunctionList(); }
E_AUX_FUNCTION_LIST* AuxFunctions() { return desk::CTokenLibrary::Instance().AuxFunctionList(); }

// Cryptoki takes input text through non-const pointers. The result need not be zero-terminated, so
// the length must be passed beside it.
CK_UTF8CHAR* In(std::string_view text) {
  return reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(text.data()));
}

}  // namespace

CK_RV CSlotToken::OpenSession() {
  // The library may still hold a login on a session that is kept. The next Login is then answered
  // with CKR_USER_ALREADY_LOGGED_IN, which counts as success.
  m_loggedIn = false;
  if (!Functions()) return kLibraryNotBound;
  if (HasSession()) return CKR_OK;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  const CK_RV result = Functions()->C_OpenSession(m_slot, CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                                  nullptr, nullptr, &session);
  if (result == CKR_OK) m_session = session;
  return result;
}

CK_RV CSlotToken::CloseSession() {
  if (!HasSession()) {
    m_loggedIn = false;
    return CKR_OK;
  }
  if (!Functions()) return kLibraryNotBound;
  const CK_RV result = Functions()->C_CloseSession(m_session);
  // A session that the library no longer knows is gone all the same.
  if (result == CKR_OK || result == CKR_SESSION_HANDLE_INVALID || result == CKR_SESSION_CLOSED ||
      result == CKR_TOKEN_NOT_PRESENT || result == CKR_DEVICE_REMOVED) {
    // After any other failure the handle stays, so HasSession remains true and the close can be
    // tried again.
    m_session = CK_INVALID_HANDLE;
  }
  m_loggedIn = false;
  return result;
}

void CSlotToken::Logout() {
  if (!HasSession() || !Functions()) return;
  std::ignore = Functions()->C_Logout(m_session);  // Not logged in is as good.
  m_loggedIn = false;
}

CK_RV CSlotToken::Login(CK_USER_TYPE user, std::string_view pin) {
  CK_SESSION_HANDLE session;
  if (const CK_RV result = UsableSession(session); result != CKR_OK) return result;
  CK_RV result = Functions()->C_Login(session, user, In(pin), pin.size());
  if (result == CKR_USER_ALREADY_LOGGED_IN) result = CKR_OK;
  if (result == CKR_OK) m_loggedIn = true;
  return result;
}

PinAttempt CSlotToken::ChangePin(CK_USER_TYPE user, std::string_view oldPin,
                                 std::string_view newPin) {
  CK_SESSION_HANDLE session;
  if (const CK_RV result = UsableSession(session); result != CKR_OK) return {result};
  // Without this, Login would take "already logged in" for success and the old PIN would go
  // unchecked.
  if (m_loggedIn) Logout();
  if (const CK_RV result = Login(user, oldPin); result != CKR_OK) {
    PinAttempt attempt{result, true};
    E_PIN_INFO info = {};
    // The retry information has separate counters for the two users. If it cannot be read,
    // triesLeft stays -1.
    if (GetPinRetryInfo(info) == CKR_OK) {
      attempt.triesLeft = user == CKU_SO ? info.soRemainingRetries : info.userRemainingRetries;
    }
    Logout();
    return attempt;
  }
  const CK_RV result =
      Functions()->C_SetPIN(session, In(oldPin), oldPin.size(), In(newPin), newPin.size());
  Logout();
  std::ignore = CloseSession();  // The next page opens a session of its own.
  // oldPinRefused stays false even if C_SetPIN failed, so the caller can tell a refused new PIN
  // from a refused old one.
  return {result};
}

CK_RV CSlotToken::GetTokenInfo(CK_TOKEN_INFO& info) const {
  info = {};
  return Functions() ? Functions()->C_GetTokenInfo(m_slot, &info) : kLibraryNotBound;
}

CK_RV CSlotToken::GetPinRetryInfo(E_PIN_INFO& info) const {
  return AuxFunctions() ? AuxFunctions()->E_GetPinInfo(m_slot, &info) : kLibraryNotBound;
}

std::wstring CSlotToken::GetLabel() const {
  CK_TOKEN_INFO info;
  return GetTokenInfo(info) == CKR_OK ? desk::FieldText(info.label) : std::wstring();
}

bool CSlotToken::HasLabel() const {
  CK_TOKEN_INFO info;
  return GetTokenInfo(info) == CKR_OK && info.label[0] != 0;
}

CK_RV CSlotToken::SetLabel(const std::string& label) const {
  if (!AuxFunctions()) return kLibraryNotBound;
  // The label field holds 32 bytes; a longer label is refused here and not cut short.
  if (label.size() > sizeof CK_TOKEN_INFO{}.label) return CKR_ARGUMENTS_BAD;
  return AuxFunctions()->E_SetTokenLabel(m_slot, CKU_USER, nullptr, 0, label.c_str());
}

CK_RV CSlotToken::GetAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes,
                               CK_ULONG count) const {
  CK_SESSION_HANDLE session;
  if (const CK_RV result = UsableSession(session); result != CKR_OK) return result;
  return Functions()->C_GetAttributeValue(session, object, attributes, count);
}

CK_RV CSlotToken::ReadAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                Bytes& value) const {
  // A null pValue asks for the length only.
  CK_ATTRIBUTE attribute = {type, nullptr, 0};
  if (const CK_RV result = GetAttribute(object, &attribute, 1); result != CKR_OK) return result;
  // The library reports this length for a value that it will not reveal.
  if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION) return CKR_ATTRIBUTE_SENSITIVE;
  value.assign(attribute.ulValueLen, 0);
  attribute.pValue = value.data();
  // An empty value needs no second call, and its null data pointer would only ask for the length
  // again.
  const CK_RV result = value.empty() ? CKR_OK : GetAttribute(object, &attribute, 1);
  // The second call may report a shorter value: 5 bytes announced and 3 delivered leave 3. The
  // minimum keeps a larger figure from growing the buffer with bytes that were never read, and a
  // failure leaves the value empty.
  value.resize(result == CKR_OK ? std::min<size_t>(attribute.ulValueLen, value.size()) : 0);
  return result;
}

CK_RV CSlotToken::DestroyObject(CK_OBJECT_HANDLE object) const {
  CK_SESSION_HANDLE session;
  if (const CK_RV result = UsableSession(session); result != CKR_OK) return result;
  // Tests the program's own record, so without a login the library is not called.
  if (!m_loggedIn) return CKR_USER_NOT_LOGGED_IN;
  return Functions()->C_DestroyObject(session, object);
}

CK_RV CSlotToken::UsableSession(CK_SESSION_HANDLE& session) const {
  session = m_session;
  // Both function lists are required, even though a caller may use just one. `session` is set in
  // every case but is only meaningful with CKR_OK.
  if (!Functions() || !AuxFunctions()) return kLibraryNotBound;
  return HasSession() ? CKR_OK : kNoSession;
}

}  // namespace zorv::tokdesk
