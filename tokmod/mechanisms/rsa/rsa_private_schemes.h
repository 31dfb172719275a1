#pragma once

#include "tokmod/mechanisms/digest/hash.h"
#include "tokmod/mechanisms/padding/pkcs1.h"
#include "tokmod/mechanisms/padding/x931.h"
#include "tokmod/mechanisms/rsa/rsa_alg.h"

// The private-key mechanisms that are the same wherever the key is. `Key` is RSAPrvSoft or
// RSAPrvHard, and `place` is what it needs to reach the key: nothing, or the token.
namespace zorv::tokmod {

// Pads data of 1 to k - Overhead bytes into a block and signs it.
template <typename Key, CK_MECHANISM_TYPE Type, auto Pad, size_t Overhead>
class RsaPaddedSign : public Key {
 public:
  explicit RsaPaddedSign(auto&... place) : Key(ALG_OP_SIGN, Type, place...) {}

 protected:
  CK_RV OnExecute(ByteView in, OutputBuffer out) override {
    if (in.empty() || in.size() > this->GetBlockSize() - Overhead) return CKR_DATA_LEN_RANGE;
    return out.Fill(this->GetBlockSize(), [&](MutableByteView signature) {
      SecureBytes block(signature.size());
      RETURN_IF_FAILED(Pad(block, in));
      return this->PrivateOp(block, signature);
    });
  }
};

template <typename Key>
using RsaPkcsSign = RsaPaddedSign<Key, CKM_RSA_PKCS, Pkcs1Type1Pad, kPkcs1Overhead>;

// The signature is the raw result, not the smaller of it and n minus it.
template <typename Key, CK_MECHANISM_TYPE Type = CKM_RSA_X9_31>
using RsaX931Sign = RsaPaddedSign<Key, Type, X931Pad, kX931Overhead>;

template <typename Key>
class RsaX931Sha1Sign final : public RsaX931Sign<Key, CKM_SHA1_RSA_X9_31> {
  using Base = RsaX931Sign<Key, CKM_SHA1_RSA_X9_31>;

 public:
  using Base::Base;

 private:
  CK_RV OnExecute(ByteView in, OutputBuffer out) override {
    return in.empty() ? CKR_ARGUMENTS_BAD : Base::OnExecute(X931Sha1Data(in), out);
  }
};

template <typename Key>
class RsaX509Sign final : public Key {
 public:
  explicit RsaX509Sign(auto&... place) : Key(ALG_OP_SIGN, CKM_RSA_X_509, place...) {}

 private:
  CK_RV OnExecute(ByteView in, OutputBuffer out) override {
    if (in.empty() || in.size() > this->GetBlockSize()) return CKR_DATA_LEN_RANGE;
    return out.Fill(this->GetBlockSize(), [&](MutableByteView signature) {
      RETURN_IF_FAILED(this->CheckRange(in, CKR_DATA_INVALID));
      return this->PrivateOp(PadLeft<SecureBytes>(in, signature.size()), signature);
    });
  }
};

// The result comes without its leading zeros.
template <typename Key>
class RsaX509Decrypt final : public Key {
 public:
  explicit RsaX509Decrypt(auto&... place) : Key(ALG_OP_DECRYPT, CKM_RSA_X_509, place...) {}

 private:
  CK_RV OnExecute(ByteView in, OutputBuffer out) override {
    if (in.size() != this->GetBlockSize()) return CKR_DATA_LEN_RANGE;
    return out.PutAtMost(in.size(), [&](SecureBytes& message) {
      RETURN_IF_FAILED(this->CheckRange(in, CKR_ENCRYPTED_DATA_INVALID));
      SecureBytes block(in.size());
      RETURN_IF_FAILED(this->PrivateOp(in, block));
      message = ToSecureBytes(StripLeadingZeros(block));
      return CKR_OK;
    });
  }
};

// Hashes the message in software, in one part or several, and signs its DigestInfo.
template <typename Key>
class RsaHashSign : public Key {
 protected:
  RsaHashSign(CK_MECHANISM_TYPE mechanism, const HashAlgorithm& hash, auto&... place)
      : Key(ALG_OP_SIGN, mechanism, place...), hash_(hash) {}

  CK_RV Start(const CK_MECHANISM&) override {
    hash_.Restart();
    return CKR_OK;
  }

  CK_RV OnUpdate(ByteView in, OutputBuffer) override {
    hash_.Update(in);
    return CKR_OK;
  }

  // Signs what Update was given, followed by `last`.
  virtual CK_RV Sign(ByteView last, MutableByteView signature) {
    Bytes block(signature.size());
    if (Pkcs1Type1Pad(block, DigestInfo(hash_.algorithm(), FinishDigest(last))) != CKR_OK) {
      return CKR_GENERAL_ERROR;
    }
    return this->PrivateOp(block, signature);
  }

  SecureBytes FinishDigest(ByteView last) {
    hash_.Update(last);
    return hash_.Finish();
  }

  Hash hash_;

 private:
  CK_RV OnExecute(ByteView in, OutputBuffer out) final {
    return out.Fill(this->GetBlockSize(), [&](MutableByteView to) { return Sign(in, to); });
  }

  CK_RV OnFinal(OutputBuffer out) final { return OnExecute({}, out); }
};

}  // namespace zorv::tokmod
