/*
 * Declares the software RSA encryptions with a public key. The base loads the key and checks the
 * mechanism at init; a class adds its block format in OnExecute, and only OAEP overrides Start, to
 * read its parameter.
 */
#pragma once

#include "tokmod/mechanisms/rsa/rsa_parameters.h"
#include "tokmod/mechanisms/rsa/rsa_soft_keys.h"

namespace zorv::tokmod {

// A message too long for one block is cut into several.
class RSAPKCSPubSoftEncrypt final : public AlgRSAPubSoft {
 public:
  RSAPKCSPubSoftEncrypt() : AlgRSAPubSoft(ALG_OP_ENCRYPT, {CKM_RSA_PKCS, CKR_MECHANISM_INVALID}) {}

 private:
  CK_RV OnExecute(ByteView in, OutputBuffer out) override;
  // Takes at most the block size less 11 bytes, and `out` must be one whole block.
  CK_RV EncryptBlock(ByteView message, MutableByteView out);
};

// Raw RSA: a message shorter than the modulus is padded on the left.
class RSAX509PubSoftEncrypt final : public AlgRSAPubSoft {
 public:
  RSAX509PubSoftEncrypt() : AlgRSAPubSoft(ALG_OP_ENCRYPT, {CKM_RSA_X_509, CKR_MECHANISM_INVALID}) {}

 private:
  CK_RV OnExecute(ByteView in, OutputBuffer out) override;
};

class RSAOAEPPubSoftEncrypt final : public AlgRSAPubSoft {
 public:
  RSAOAEPPubSoftEncrypt()
      : AlgRSAPubSoft(ALG_OP_ENCRYPT, {CKM_RSA_PKCS_OAEP, CKR_MECHANISM_INVALID}) {}

 private:
  CK_RV Start(const CK_MECHANISM& mechanism) override;
  CK_RV OnExecute(ByteView in, OutputBuffer out) override;

  OaepParameters parameters_;
};

}  // namespace zorv::tokmod
