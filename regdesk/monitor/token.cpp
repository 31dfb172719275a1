#include "regdesk/monitor/token.h"

#include "base/text.h"
#include "tokdesk/common/token_library.h"

namespace zorv::regdesk {
namespace {

// PKCS#11 takes its inputs without const.
CK_UTF8CHAR* Input(std::string_view text) { return const_cast<CK_UTF8CHAR*>(AsBytes(text).data()); }

}  // namespace

CK_FUNCTION_LIST& Pkcs11() { return *desk::CTokenLibrary::Instance().FunctionList(); }

E_AUX_FUNCTION_LIST& Auxiliary() { return *desk::CTokenLibrary::Instance().AuxFunctionList(); }

std::optional<CK_TOKEN_INFO> GetTokenInfo(CK_SLOT_ID slot) {
  CK_TOKEN_INFO info;
  if (Pkcs11().C_GetTokenInfo(slot, &info) != CKR_OK) return {};
  return info;
}

TokenId TokenId::Of(CK_SLOT_ID slot, const CK_TOKEN_INFO& info) {
  return {slot, std::string(UpToZero(reinterpret_cast<const char*>(info.serialNumber),
                                     sizeof info.serialNumber))};
}

std::optional<TokenId> TokenId::In(CK_SLOT_ID slot) {
  const std::optional<CK_TOKEN_INFO> info = GetTokenInfo(slot);
  if (!info) return {};
  return Of(slot, *info);
}

TokenSession::TokenSession(CK_SLOT_ID slot)
    : m_openResult(Pkcs11().C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                          nullptr, &m_handle)) {}

TokenSession::~TokenSession() {
  if (m_openResult == CKR_OK) Pkcs11().C_CloseSession(m_handle);
}

CK_RV TokenSession::Login(CK_USER_TYPE user, std::string_view pin) const {
  return Pkcs11().C_Login(m_handle, user, Input(pin), pin.size());
}

CK_RV TokenSession::SetPin(std::string_view oldPin, std::string_view newPin) const {
  return Pkcs11().C_SetPIN(m_handle, Input(oldPin), oldPin.size(), Input(newPin), newPin.size());
}

CK_RV TokenSession::InitPin(std::string_view pin) const {
  return Pkcs11().C_InitPIN(m_handle, Input(pin), pin.size());
}

void TokenSession::Logout() const { Pkcs11().C_Logout(m_handle); }

std::optional<std::vector<CK_OBJECT_HANDLE>> TokenSession::Find(
    std::initializer_list<Criterion> criteria) const {
  std::vector<CK_ATTRIBUTE> attributes;
  for (const auto& [type, value] : criteria) {
    attributes.push_back({type, Input(AsText(value)), value.size()});
  }
  if (Pkcs11().C_FindObjectsInit(m_handle, attributes.data(), attributes.size()) != CKR_OK)
    return {};
  const ScopeExit endSearch([&] { Pkcs11().C_FindObjectsFinal(m_handle); });

  std::vector<CK_OBJECT_HANDLE> objects;
  while (true) {
    CK_OBJECT_HANDLE object;
    CK_ULONG count;
    if (Pkcs11().C_FindObjects(m_handle, &object, 1, &count) != CKR_OK) return {};
    if (count == 0) return objects;
    objects.push_back(object);
  }
}

std::optional<Bytes> TokenSession::Attribute(CK_OBJECT_HANDLE object,
                                             CK_ATTRIBUTE_TYPE type) const {
  CK_ATTRIBUTE attribute{type};
  if (Pkcs11().C_GetAttributeValue(m_handle, object, &attribute, 1) != CKR_OK) return {};
  Bytes value(attribute.ulValueLen);
  attribute.pValue = value.data();
  if (Pkcs11().C_GetAttributeValue(m_handle, object, &attribute, 1) != CKR_OK) return {};
  value.resize(attribute.ulValueLen);
  return value;
}

}  // namespace zorv::regdesk
