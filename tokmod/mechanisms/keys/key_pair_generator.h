#pragma once

#include "tokmod/mechanisms/alg_key_management.h"

namespace zorv::tokmod {

// The base of the key-pair generators: takes a public and a private key of one type.
class KeyPairGenerator : public AlgGenerateKeyPair {
 protected:
  explicit KeyPairGenerator(CK_KEY_TYPE keyType) : keyType_(keyType) {}

  // How many of the two are token objects.
  CK_RV CountTokenKeys(int& count) const;
  void SetOnBoth(CK_ATTRIBUTE_TYPE type, ByteView value);

  ObjPtr publicKey_;
  ObjPtr privateKey_;

 private:
  CK_RV OnInit(const CK_MECHANISM& mechanism, const ObjPtr& publicKey,
               const ObjPtr& privateKey) override;

  const CK_KEY_TYPE keyType_;
};

}  // namespace zorv::tokmod
