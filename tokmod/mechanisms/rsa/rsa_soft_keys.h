#pragma once

#include "tokmod/mechanisms/rsa/rsa_alg.h"
#include "tokmod/mechanisms/rsa/rsa_context.h"

// RSA with the key in software. Blocks are as long as the modulus without its leading zeros.
namespace zorv::tokmod {

class AlgRSASoft : public AlgRSA {
 protected:
  using AlgRSA::AlgRSA;

  // Empties the context and takes the modulus.
  CK_RV LoadModulus(const IObj& key);
  CK_RV Load(const IObj& key, const RsaComponent& component);
  // `refusal` unless the number is below the modulus.
  CK_RV CheckRange(ByteView number, CK_RV refusal) const;

  RsaContext context_;
};

// Any public key, a token object too.
class AlgRSAPubSoft : public AlgRSASoft {
 protected:
  using AlgRSASoft::AlgRSASoft;

  CK_RV PublicOp(ByteView block, MutableByteView out);
  // The block inside a signature; `refusal` when there is none.
  CK_RV OpenSignature(ByteView signature, SecureBytes& block, CK_RV refusal);

 private:
  CK_RV LoadKey(const ObjPtr& key) override;
};

// A private key that is not a token object.
class RSAPrvSoft : public AlgRSASoft {
 protected:
  RSAPrvSoft(AlgOperation operation, CK_MECHANISM_TYPE mechanism)
      : AlgRSASoft(operation, {mechanism, CKR_ARGUMENTS_BAD}) {}

  CK_RV PrivateOp(ByteView block, MutableByteView out);

 private:
  CK_RV LoadKey(const ObjPtr& key) override;
};

}  // namespace zorv::tokmod
