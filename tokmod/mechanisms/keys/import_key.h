#pragma once

#include "tokmod/mechanisms/alg_key_management.h"

namespace zorv::tokmod {

class IToken;

// Writes a token key's material into the card and names the place in CKA_KEY_FID. A key of a type
// that the card cannot hold, or a secret key without a value, succeeds and stays in software. A
// failure leaves no key file behind.
class ImportKeyHard final : public AlgImportKey {
 public:
  explicit ImportKeyHard(IToken& token) : token_(token) {}

 private:
  CK_RV OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) override;
  CK_RV OnExecute(ByteView, OutputBuffer) override;

  CK_RV ImportRsaPublicKey();
  CK_RV ImportRsaPrivateKey();
  CK_RV ImportEcPublicKey();
  CK_RV ImportEcPrivateKey();
  CK_RV ImportSecretKey();

  IToken& token_;
  ObjPtr key_;
};

}  // namespace zorv::tokmod
