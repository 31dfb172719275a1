#pragma once

#include "tokmod/mechanisms/keys/key_pair_generator.h"

// The public key's CKA_MODULUS_BITS gives the size. A template's public exponent is not used, and
// the X9.31 mechanism makes the same kind of key.
namespace zorv::tokmod {

class IToken;

class GenerateKeyPairRSASoft final : public KeyPairGenerator {
 public:
  GenerateKeyPairRSASoft() : KeyPairGenerator(CKK_RSA) {}

 private:
  CK_RV OnExecute(ByteView, OutputBuffer) override;
};

// A failure leaves no key file behind.
class GenerateKeyPairRSAHard final : public KeyPairGenerator {
 public:
  explicit GenerateKeyPairRSAHard(IToken& token) : KeyPairGenerator(CKK_RSA), token_(token) {}

 private:
  CK_RV OnExecute(ByteView, OutputBuffer) override;

  IToken& token_;
};

using GenerateKeyPairRSAX931Soft = GenerateKeyPairRSASoft;
using GenerateKeyPairRSAX931Hard = GenerateKeyPairRSAHard;

}  // namespace zorv::tokmod
