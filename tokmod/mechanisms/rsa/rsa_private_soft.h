/*
 * Declares the RSA decrypting and signing classes for a private key in software. Only PKCS#1
 * decryption has code of its own; the other classes are the shared schemes bound to RSAPrvSoft,
 * which needs no token to reach the key.
 */
#pragma once

#include "tokmod/mechanisms/rsa/rsa_private_schemes.h"
#include "tokmod/mechanisms/rsa/rsa_soft_keys.h"

namespace zorv::tokmod {

// Takes several blocks and joins their messages. A block of type 01 passes like one of type 02.
class RSAPKCSPrvSoftDecrypt final : public RSAPrvSoft {
 public:
  RSAPKCSPrvSoftDecrypt() : RSAPrvSoft(ALG_OP_DECRYPT, CKM_RSA_PKCS) {}

 private:
  CK_RV OnExecute(ByteView in, OutputBuffer out) override;
};

using RSAPKCSPrvSoftSign = RsaPkcsSign<RSAPrvSoft>;
using RSAX509PrvSoftSign = RsaX509Sign<RSAPrvSoft>;
using RSAX509PrvSoftDecrypt = RsaX509Decrypt<RSAPrvSoft>;
using RSAX931PrvSoftSign = RsaX931Sign<RSAPrvSoft>;
using RSAX931Sha1PrvSoftSign = RsaX931Sha1Sign<RSAPrvSoft>;

// Ties a mechanism to its hash at compile time, so that the class can be made without arguments.
// It has no padding parameter, because RsaHashSign::Sign pads with PKCS#1 type 01.
template <CK_MECHANISM_TYPE Type, const HashAlgorithm& Algorithm>
struct RSAPrvHashSignSoft final : RsaHashSign<RSAPrvSoft> {
  RSAPrvHashSignSoft() : RsaHashSign(Type, Algorithm) {}
};

using RSAMD2PrvSoftSign = RSAPrvHashSignSoft<CKM_MD2_RSA_PKCS, kMd2>;
using RSAMD5PrvSoftSign = RSAPrvHashSignSoft<CKM_MD5_RSA_PKCS, kMd5>;
using RSASHA1PrvSoftSign = RSAPrvHashSignSoft<CKM_SHA1_RSA_PKCS, kSha1>;
using RSASHA224PrvSoftSign = RSAPrvHashSignSoft<CKM_SHA224_RSA_PKCS, kSha224>;
using RSASHA256PrvSoftSign = RSAPrvHashSignSoft<CKM_SHA256_RSA_PKCS, kSha256>;
using RSASHA384PrvSoftSign = RSAPrvHashSignSoft<CKM_SHA384_RSA_PKCS, kSha384>;
using RSASHA512PrvSoftSign = RSAPrvHashSignSoft<CKM_SHA512_RSA_PKCS, kSha512>;

}  // namespace zorv::tokmod
