#include "tokmod/mechanisms/keys/key_pair_generator.h"

#include "tokmod/mechanisms/key_attributes.h"

namespace zorv::tokmod {
namespace {

CK_KEY_TYPE KeyTypeMadeBy(CK_MECHANISM_TYPE mechanism) {
  switch (mechanism) {
    case CKM_RSA_PKCS_KEY_PAIR_GEN:
    case CKM_RSA_X9_31_KEY_PAIR_GEN:
      return CKK_RSA;
    case CKM_EC_KEY_PAIR_GEN:
      return CKK_EC;
    case CKM_DH_PKCS_KEY_PAIR_GEN:
      return CKK_DH;
    default:
      return kUnknownType;
  }
}

}  // namespace

CK_RV KeyPairGenerator::OnInit(const CK_MECHANISM& mechanism, const ObjPtr& publicKey,
                               const ObjPtr& privateKey) {
  if (KeyTypeMadeBy(mechanism.mechanism) != keyType_) return CKR_ARGUMENTS_BAD;
  RETURN_IF_FAILED(RequireKey(publicKey, CKO_PUBLIC_KEY, keyType_, CKR_ARGUMENTS_BAD));
  RETURN_IF_FAILED(RequireKey(privateKey, CKO_PRIVATE_KEY, keyType_, CKR_ARGUMENTS_BAD));
  publicKey_ = publicKey;
  privateKey_ = privateKey;
  return CKR_OK;
}

CK_RV KeyPairGenerator::CountTokenKeys(int& count) const {
  count = 0;
  for (const ObjPtr& key : {publicKey_, privateKey_}) {
    bool onToken = false;
    RETURN_IF_FAILED(GetAttributeBool(*key, CKA_TOKEN, onToken));
    count += onToken;
  }
  return CKR_OK;
}

void KeyPairGenerator::SetOnBoth(CK_ATTRIBUTE_TYPE type, ByteView value) {
  publicKey_->SetAttribute(type, value);
  privateKey_->SetAttribute(type, value);
}

}  // namespace zorv::tokmod
