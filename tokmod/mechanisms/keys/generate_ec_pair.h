#pragma once

#include "tokmod/mechanisms/keys/key_pair_generator.h"

// The public key's CKA_EC_PARAMS names the curve. CKA_EC_POINT becomes X followed by Y.
namespace zorv::tokmod {

class IToken;

// P-256 or P-192. The private key gets only CKA_VALUE; its template must name the curve too.
class GenerateKeyPairECCSoft final : public KeyPairGenerator {
 public:
  GenerateKeyPairECCSoft() : KeyPairGenerator(CKK_EC) {}

 private:
  CK_RV OnExecute(ByteView, OutputBuffer) override;
};

// P-256 only. Both keys get the point. A failure leaves no key file behind.
class GenerateKeyPairECCHard final : public KeyPairGenerator {
 public:
  explicit GenerateKeyPairECCHard(IToken& token) : KeyPairGenerator(CKK_EC), token_(token) {}

 private:
  CK_RV OnExecute(ByteView, OutputBuffer) override;

  IToken& token_;
};

}  // namespace zorv::tokmod
