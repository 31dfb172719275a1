#pragma once

#include "tokmod/mechanisms/alg_key_management.h"

// Wrapping a key's CKA_VALUE with CKM_RSA_PKCS or CKM_RSA_X_509. These classes check what the
// keys' attributes allow; the caller's cipher, already initialised, does the RSA.
namespace zorv::tokmod {

class WrapSecKeyWithRSAPubSoft final : public AlgWrap {
 private:
  CK_RV OnInit(const CK_MECHANISM& mechanism, const ObjPtr& wrappingKey, const ObjPtr& key,
               AlgMultiPart& cipher) override;
  CK_RV OnExecute(ByteView, OutputBuffer out) override;

  ObjPtr key_;
  AlgMultiPart* cipher_ = nullptr;
};

// Only a token's key may unwrap. Its CKA_UNWRAP_TEMPLATE is not looked at.
class UnwrapKey final : public AlgUnwrap {
 private:
  CK_RV OnInit(const CK_MECHANISM& mechanism, const ObjPtr& unwrappingKey, const ObjPtr& newKey,
               AlgMultiPart& cipher) override;
  CK_RV OnExecute(ByteView wrapped, OutputBuffer) override;

  ObjPtr newKey_;
  AlgMultiPart* cipher_ = nullptr;
  bool raw_ = false;
};

}  // namespace zorv::tokmod
