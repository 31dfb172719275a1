#pragma once

#include "tokmod/mechanisms/on_card.h"
#include "tokmod/mechanisms/rsa/rsa_alg.h"

namespace zorv::tokmod {

// The card works with whole multiples of 512 bits.
constexpr bool IsCardModulusSize(size_t bytes) { return bytes != 0 && bytes % 64 == 0; }

// RSA with a private key in one of the card's key files. Blocks are as long as the stored modulus.
class RSAPrvHard : public AlgRSA {
 protected:
  RSAPrvHard(AlgOperation operation, CK_MECHANISM_TYPE mechanism, IToken& token)
      : AlgRSA(operation, {mechanism, CKR_MECHANISM_INVALID}), token_(token) {}

  CK_RV PrivateOp(ByteView block, MutableByteView out, CK_RV wrongLength = CKR_DEVICE_ERROR);
  // The card itself refuses a number that is not below the modulus.
  CK_RV CheckRange(ByteView, CK_RV) const { return CKR_OK; }

  IToken& token_;
  ObjPtr key_;

 private:
  CK_RV LoadKey(const ObjPtr& key) override;
};

}  // namespace zorv::tokmod
