#pragma once

#include "tokmod/mechanisms/alg_multi_part.h"
#include "tokmod/mechanisms/on_card.h"

namespace zorv::tokmod {

// ECDSA with a private key in one of the card's key files. A signature is r followed by s.
class ECCPrvHard : public AlgMultiPart {
 public:
  size_t GetBlockSize() const override { return keySize_; }

 protected:
  ECCPrvHard(IToken& token, CK_MECHANISM_TYPE mechanism)
      : AlgMultiPart(ALG_OP_SIGN), token_(token), mechanism_(mechanism) {}

  // Signs what `message_` holds, followed by `in`.
  CK_RV OnExecute(ByteView in, OutputBuffer out) override;

  CardMessage message_;

 private:
  CK_RV OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) override;

  IToken& token_;
  const CK_MECHANISM_TYPE mechanism_;
  ObjPtr key_;
  size_t keySize_ = 0;
};

// Signs a digest, which the card takes only with 20 or 32 bytes.
class ECCECDSAPrvHardSign final : public ECCPrvHard {
 public:
  explicit ECCECDSAPrvHardSign(IToken& token) : ECCPrvHard(token, CKM_ECDSA) {}

 private:
  CK_RV OnExecute(ByteView digest, OutputBuffer out) override;
};

// The card hashes the message.
class ECCECDSASHA1PrvHardSign final : public ECCPrvHard {
 public:
  explicit ECCECDSASHA1PrvHardSign(IToken& token) : ECCPrvHard(token, CKM_ECDSA_SHA1) {}

 private:
  CK_RV OnUpdate(ByteView in, OutputBuffer) override;
  CK_RV OnFinal(OutputBuffer out) override { return OnExecute({}, out); }
};

}  // namespace zorv::tokmod
