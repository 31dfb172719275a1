#pragma once

#include "tokmod/mechanisms/keys/key_pair_generator.h"

// The public key's CKA_EC_PARAMS names the curve. CKA_EC_POINT becomes X followed by Y.
namespace zorv::tokmod {

class IToken;

// P-256 only. Both keys get the point. A failure leaves no key file behind.
class GenerateKeyPairECCHard final : public KeyPairGenerator {
 public:
  explicit GenerateKeyPairECCHard(IToken& token) : KeyPairGenerator(CKK_EC), token_(token) {}

 private:
  CK_RV OnExecute(ByteView, OutputBuffer) override;

  IToken& token_;
};

}  // namespace zorv::tokmod
