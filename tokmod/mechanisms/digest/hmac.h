/*
 * Offers HMAC signing and verifying as operations bound at compile time to one mechanism and one
 * hash. The base class keeps the key and does the computation, while the two templates only
 * connect an operation's entry point to Sign or Check. OnInit must succeed first, because both
 * paths dereference the key it stores.
 */
#pragma once

#include "tokmod/mechanisms/alg_multi_part.h"
#include "tokmod/mechanisms/digest/hash.h"

namespace zorv::tokmod {

// HMAC in one part only. It takes any key that has a value, and reads the value when it runs.
class HmacSoft : public AlgMultiPart {
 public:
  size_t GetBlockSize() const override { return hash_.size; }

 protected:
  HmacSoft(AlgOperation operation, CK_MECHANISM_TYPE mechanism, const HashAlgorithm& hash)
      : AlgMultiPart(operation), mechanism_(mechanism), hash_(hash) {}

  CK_RV Sign(ByteView data, MutableByteView mac) const;
  CK_RV Check(ByteView data, ByteView mac) const;

 private:
  CK_RV OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) override;

  const CK_MECHANISM_TYPE mechanism_;
  // Held by reference, so the algorithm must outlive this object.
  const HashAlgorithm& hash_;
  ObjPtr key_;
};

// A reference parameter must name an object with static storage, such as kSha256.
template <CK_MECHANISM_TYPE Mechanism, const HashAlgorithm& Algorithm>
class HmacSignSoft final : public HmacSoft {
 public:
  HmacSignSoft() : HmacSoft(ALG_OP_SIGN, Mechanism, Algorithm) {}

 private:
  CK_RV OnExecute(ByteView in, OutputBuffer out) override {
    // Sign runs inside the callback, so the key's value is read only if Fill calls it.
    return out.Fill(GetBlockSize(), [&](MutableByteView mac) { return Sign(in, mac); });
  }
};

template <CK_MECHANISM_TYPE Mechanism, const HashAlgorithm& Algorithm>
class HmacVerifySoft final : public HmacSoft {
 public:
  HmacVerifySoft() : HmacSoft(ALG_OP_VERIFY, Mechanism, Algorithm) {}

 private:
  // A signature of the wrong length is refused before the key's value is read.
  CK_RV OnVerify(ByteView data, ByteView signature) override { return Check(data, signature); }
};

using MD2HmacSignSoft = HmacSignSoft<CKM_MD2_HMAC, kMd2>;
using MD5HmacSignSoft = HmacSignSoft<CKM_MD5_HMAC, kMd5>;
using SHA1HmacSignSoft = HmacSignSoft<CKM_SHA_1_HMAC, kSha1>;
using SHA224HmacSignSoft = HmacSignSoft<CKM_SHA224_HMAC, kSha224>;
using SHA256HmacSignSoft = HmacSignSoft<CKM_SHA256_HMAC, kSha256>;
using SHA384HmacSignSoft = HmacSignSoft<CKM_SHA384_HMAC, kSha384>;
using SHA512HmacSignSoft = HmacSignSoft<CKM_SHA512_HMAC, kSha512>;

using MD2HmacVerifySoft = HmacVerifySoft<CKM_MD2_HMAC, kMd2>;
using MD5HmacVerifySoft = HmacVerifySoft<CKM_MD5_HMAC, kMd5>;
using SHA1HmacVerifySoft = HmacVerifySoft<CKM_SHA_1_HMAC, kSha1>;
using SHA224HmacVerifySoft = HmacVerifySoft<CKM_SHA224_HMAC, kSha224>;
using SHA256HmacVerifySoft = HmacVerifySoft<CKM_SHA256_HMAC, kSha256>;
using SHA384HmacVerifySoft = HmacVerifySoft<CKM_SHA384_HMAC, kSha384>;
using SHA512HmacVerifySoft = HmacVerifySoft<CKM_SHA512_HMAC, kSha512>;

}  // namespace zorv::tokmod
