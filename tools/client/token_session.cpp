#include "tools/client/token_session.h"

namespace zorv::client {

TokenSession::TokenSession(CK_SLOT_ID slot, CK_FLAGS flags) {
  Require(P11().C_OpenSession(slot, CKF_SERIAL_SESSION | flags, nullptr, nullptr, &handle_));
}

CK_RV TokenSession::Login(std::string_view pin, CK_USER_TYPE type) const {
  return P11().C_Login(handle_, type, In(pin), pin.size());
}

CK_RV TokenSession::SetPin(std::string_view oldPin, std::string_view newPin) const {
  return P11().C_SetPIN(handle_, In(oldPin), oldPin.size(), In(newPin), newPin.size());
}

CK_STATE TokenSession::State() const {
  CK_SESSION_INFO info;
  Require(P11().C_GetSessionInfo(handle_, &info));
  return info.state;
}

CK_OBJECT_HANDLE TokenSession::Create(const Attributes& attributes) const {
  CK_OBJECT_HANDLE object;
  Require(P11().C_CreateObject(handle_, attributes.Data(), attributes.Count(), &object));
  return object;
}

std::vector<CK_OBJECT_HANDLE> TokenSession::Find(const Attributes& wanted) const {
  std::vector<CK_OBJECT_HANDLE> objects(64);  // More than a card's index holds.
  CK_ULONG count;
  Require(P11().C_FindObjectsInit(handle_, wanted.Data(), wanted.Count()));
  Require(P11().C_FindObjects(handle_, objects.data(), objects.size(), &count));
  Require(P11().C_FindObjectsFinal(handle_));
  objects.resize(count);
  return objects;
}

CK_OBJECT_HANDLE TokenSession::FindOne(const Attributes& wanted) const {
  const auto objects = Find(wanted);
  if (objects.size() != 1)
    throw std::runtime_error(std::to_string(objects.size()) + " objects match");
  return objects.front();
}

Bytes TokenSession::Get(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const {
  return Collect([&](CK_BYTE* buffer, CK_ULONG* size) {
    CK_ATTRIBUTE entry{type, buffer, *size};
    const CK_RV result = P11().C_GetAttributeValue(handle_, object, &entry, 1);
    *size = entry.ulValueLen;
    return result;
  });
}

CK_OBJECT_HANDLE TokenSession::GenerateKey(CK_MECHANISM_TYPE type,
                                           const Attributes& attributes) const {
  CK_MECHANISM mechanism{type};
  CK_OBJECT_HANDLE key;
  Require(P11().C_GenerateKey(handle_, &mechanism, attributes.Data(), attributes.Count(), &key));
  return key;
}

KeyPair TokenSession::GenerateKeyPair(CK_MECHANISM_TYPE type, const Attributes& ofPublic,
                                      const Attributes& ofPrivate) const {
  CK_MECHANISM mechanism{type};
  KeyPair pair;
  Require(P11().C_GenerateKeyPair(handle_, &mechanism, ofPublic.Data(), ofPublic.Count(),
                                  ofPrivate.Data(), ofPrivate.Count(), &pair.publicKey,
                                  &pair.privateKey));
  return pair;
}

Bytes TokenSession::Sign(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, ByteView data) const {
  Require(P11().C_SignInit(handle_, &mechanism, key));
  return Run(P11().C_Sign, data);
}

Bytes TokenSession::Encrypt(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, ByteView data) const {
  Require(P11().C_EncryptInit(handle_, &mechanism, key));
  return Run(P11().C_Encrypt, data);
}

Bytes TokenSession::Decrypt(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, ByteView data) const {
  Require(P11().C_DecryptInit(handle_, &mechanism, key));
  return Run(P11().C_Decrypt, data);
}

Bytes TokenSession::Digest(CK_MECHANISM mechanism, ByteView data) const {
  Require(P11().C_DigestInit(handle_, &mechanism));
  return Run(P11().C_Digest, data);
}

Bytes TokenSession::Run(CK_C_Sign operation, ByteView data) const {
  return Collect([&](CK_BYTE* out, CK_ULONG* size) {
    return operation(handle_, In(data), data.size(), out, size);
  });
}

}  // namespace zorv::client
