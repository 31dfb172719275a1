#pragma once

#include "tokmod/mechanisms/alg_multi_part.h"
#include "tokmod/mechanisms/digest/hash.h"
#include "tokmod/mechanisms/ec/ec_key.h"

// ECDSA in software, on P-256 and P-192. A signature is r followed by s.
namespace zorv::tokmod {

// A key without values on the curve that the object's CKA_EC_PARAMS names.
[[nodiscard]] CK_RV NewKeyOnCurveOf(const IObj& object, std::optional<EcKey>& key);

class AlgECCSoft : public AlgMultiPart {
 public:
  size_t GetBlockSize() const override { return key_ ? EcOrderLength(key_->group) : 0; }

 protected:
  AlgECCSoft(AlgOperation operation, CK_MECHANISM_TYPE mechanism)
      : AlgMultiPart(operation), mechanism_(mechanism) {}

  // Checks and takes the key.
  virtual CK_RV LoadKey(const ObjPtr& key) = 0;
  CK_RV OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) override;

  std::optional<EcKey> key_;

 private:
  const CK_MECHANISM_TYPE mechanism_;
};

// A private key that is not a token object.
class ECCPrvSoft : public AlgECCSoft {
 protected:
  explicit ECCPrvSoft(CK_MECHANISM_TYPE mechanism) : AlgECCSoft(ALG_OP_SIGN, mechanism) {}

  size_t SignatureSize() const { return 2 * GetBlockSize(); }
  CK_RV SignDigest(ByteView digest, MutableByteView signature) const;

 private:
  CK_RV LoadKey(const ObjPtr& key) override;
};

// Any public key, a token object too.
class AlgECCPubSoft : public AlgECCSoft {
 protected:
  explicit AlgECCPubSoft(CK_MECHANISM_TYPE mechanism) : AlgECCSoft(ALG_OP_VERIFY, mechanism) {}

  CK_RV VerifyDigest(ByteView digest, ByteView signature) const;

 private:
  CK_RV LoadKey(const ObjPtr& key) override;
};

// Adds to `Key` the hashing of CKM_ECDSA_SHA1.
template <typename Key>
class WithSha1 : public Key {
 protected:
  WithSha1() : Key(CKM_ECDSA_SHA1) {}

  // The digest of what Update was given, followed by `last`.
  SecureBytes FinishDigest(ByteView last) {
    hash_.Update(last);
    return hash_.Finish();
  }

 private:
  CK_RV OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) override {
    hash_.Restart();
    return Key::OnInit(mechanism, key);
  }

  CK_RV OnUpdate(ByteView in, OutputBuffer) override {
    hash_.Update(in);
    return CKR_OK;
  }

  Hash hash_{kSha1};
};

// Takes only a digest of 20 bytes, whatever the curve.
class ECCECDSAPrvSoftSign final : public ECCPrvSoft {
 public:
  ECCECDSAPrvSoftSign() : ECCPrvSoft(CKM_ECDSA) {}

 private:
  CK_RV OnExecute(ByteView digest, OutputBuffer out) override;
};

class ECCECDSASHA1PrvSoftSign final : public WithSha1<ECCPrvSoft> {
 private:
  CK_RV OnExecute(ByteView in, OutputBuffer out) override;
  CK_RV OnFinal(OutputBuffer out) override { return OnExecute({}, out); }
};

class ECCECDSAPubSoftVerify final : public AlgECCPubSoft {
 public:
  ECCECDSAPubSoftVerify() : AlgECCPubSoft(CKM_ECDSA) {}

 private:
  CK_RV OnVerify(ByteView digest, ByteView signature) override;
};

class ECCECDSASHA1PubSoftVerify final : public WithSha1<AlgECCPubSoft> {
 private:
  CK_RV OnVerify(ByteView data, ByteView signature) override;
  CK_RV OnVerifyFinal(ByteView signature) override { return OnVerify({}, signature); }
};

}  // namespace zorv::tokmod
