#pragma once

#include "tokmod/mechanisms/keys/key_pair_generator.h"

// Diffie-Hellman (PKCS #3), always in software.
namespace zorv::tokmod {

// The domain comes from the public key's CKA_PRIME and CKA_BASE.
class GenerateKeyPairDHSoft final : public KeyPairGenerator {
 public:
  GenerateKeyPairDHSoft() : KeyPairGenerator(CKK_DH) {}

 private:
  CK_RV OnExecute(ByteView, OutputBuffer) override;
};

// The mechanism's parameter is the other party's public value.
class DeriveKeyDHPKCS final : public AlgDerive {
 private:
  CK_RV OnInit(const CK_MECHANISM& mechanism, const ObjPtr& baseKey, const ObjPtr& newKey) override;
  CK_RV OnExecute(ByteView, OutputBuffer) override;

  CK_RV Agree(SecureBytes& secret) const;
  void InheritProtection();

  ObjPtr baseKey_;
  ObjPtr newKey_;
  Bytes peerValue_;
};

}  // namespace zorv::tokmod
