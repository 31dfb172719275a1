/*
 * Declares the classes that verify RSA signatures, and one that recovers the signed data. Control
 * reaches OnVerify with the data and the signature, or OnExecute for recovery, once Start has
 * taken the mechanism's parameters where there are some. The hashing class also gathers parts
 * through OnUpdate. Keys and the public operation come from AlgRSAPubSoft, so a public key that is
 * a token object is handled in software as well.
 */
#pragma once

#include "tokmod/mechanisms/rsa/rsa_parameters.h"
#include "tokmod/mechanisms/rsa/rsa_soft_keys.h"

namespace zorv::tokmod {

// The checks of PKCS#1 v1.5 and PSS, for the mechanisms that hash and those that do not.
class RSAPubVerifySoft : public AlgRSAPubSoft {
 protected:
  explicit RSAPubVerifySoft(Served served) : AlgRSAPubSoft(ALG_OP_VERIFY, served) {}

  // `data` is what was padded: the caller's own bytes for CKM_RSA_PKCS, a DigestInfo for the
  // mechanisms that hash.
  CK_RV VerifyPkcs1(ByteView data, ByteView signature);
  // Needs a hash in `parameters`; the salt length there becomes part of the encoding that is
  // checked.
  CK_RV VerifyPss(const PssParameters& parameters, ByteView digest, ByteView signature);
};

// Adds no DigestInfo: a caller who hashed must pass the same bytes that were given for signing.
class RSAPKCSPubSoftVerify final : public RSAPubVerifySoft {
 public:
  RSAPKCSPubSoftVerify() : RSAPubVerifySoft({CKM_RSA_PKCS, CKR_ARGUMENTS_BAD}) {}

 private:
  CK_RV OnVerify(ByteView data, ByteView signature) override;
};

// Leading zeros count on neither side.
class RSAX509PubSoftVerify final : public RSAPubVerifySoft {
 public:
  RSAX509PubSoftVerify() : RSAPubVerifySoft({CKM_RSA_X_509, CKR_MECHANISM_INVALID}) {}

 private:
  CK_RV OnVerify(ByteView data, ByteView signature) override;
};

// Takes the result of the public operation as it comes; n minus it is not tried.
class RSAX931PubSoftVerify : public RSAPubVerifySoft {
 public:
  explicit RSAX931PubSoftVerify(CK_MECHANISM_TYPE mechanism = CKM_RSA_X9_31)
      : RSAPubVerifySoft({mechanism, CKR_ARGUMENTS_BAD}) {}

 protected:
  CK_RV OnVerify(ByteView data, ByteView signature) override;
};

// Turns the data into its X9.31 SHA-1 form with X931Sha1Data and leaves the rest to the base
// class, so the length limit applies to that form.
class RSAX931Sha1PubSoftVerify final : public RSAX931PubSoftVerify {
 public:
  RSAX931Sha1PubSoftVerify() : RSAX931PubSoftVerify(CKM_SHA1_RSA_X9_31) {}

 private:
  CK_RV OnVerify(ByteView data, ByteView signature) override;
};

class RSAPSSPubSoftVerify final : public RSAPubVerifySoft {
 public:
  RSAPSSPubSoftVerify() : RSAPubVerifySoft({CKM_RSA_PKCS_PSS, CKR_MECHANISM_INVALID}) {}

 private:
  CK_RV Start(const CK_MECHANISM& mechanism) override { return parameters_.Read(mechanism); }
  CK_RV OnVerify(ByteView digest, ByteView signature) override;

  // Filled by Start and read by OnVerify, which refuses a null hash or a digest of another length.
  PssParameters parameters_;
};

// Derives from AlgRSAPubSoft directly, as it returns data and has no use for the two comparing
// checks.
class RSAPKCSPubSoftVerifyRecover final : public AlgRSAPubSoft {
 public:
  RSAPKCSPubSoftVerifyRecover()
      : AlgRSAPubSoft(ALG_OP_VERIFY_RECOVER, {CKM_RSA_PKCS, CKR_MECHANISM_INVALID}) {}

 private:
  CK_RV OnExecute(ByteView signature, OutputBuffer out) override;
};

// Hashes the message, in one part or several, and verifies the digest.
class RSAPubHashVerifySoft : public RSAPubVerifySoft {
 protected:
  RSAPubHashVerifySoft(CK_MECHANISM_TYPE mechanism, const HashAlgorithm& hash, RsaPadding padding)
      : RSAPubVerifySoft({mechanism, CKR_ARGUMENTS_BAD}), hash_(hash), padding_(padding) {}

 private:
  CK_RV Start(const CK_MECHANISM& mechanism) override;
  CK_RV OnUpdate(ByteView in, OutputBuffer) override;
  CK_RV OnVerify(ByteView data, ByteView signature) override;
  // The parts are already in `hash_`, so nothing is added and the shared path finishes the digest.
  CK_RV OnVerifyFinal(ByteView signature) override { return OnVerify({}, signature); }

  // Holds the state between calls. Start restarts it and OnVerify finishes it, so each message
  // needs its own Start.
  Hash hash_;
  const RsaPadding padding_;
  // Read only when `padding_` is kPss; otherwise Start leaves it alone and OnVerify does not look
  // at it.
  PssParameters pss_;
};

// Makes one default-constructible class per mechanism. The padding is not derived from `Type`, so
// an alias for a PSS mechanism must name kPss itself or it would check PKCS#1 blocks.
template <CK_MECHANISM_TYPE Type, const HashAlgorithm& Algorithm,
          RsaPadding Padding = RsaPadding::kPkcs1>
struct HashVerify final : RSAPubHashVerifySoft {
  HashVerify() : RSAPubHashVerifySoft(Type, Algorithm, Padding) {}
};

using RSAMD2PubSoftVerify = HashVerify<CKM_MD2_RSA_PKCS, kMd2>;
using RSAMD5PubSoftVerify = HashVerify<CKM_MD5_RSA_PKCS, kMd5>;
using RSASHA1PubSoftVerify = HashVerify<CKM_SHA1_RSA_PKCS, kSha1>;
using RSASHA224PubSoftVerify = HashVerify<CKM_SHA224_RSA_PKCS, kSha224>;
using RSASHA256PubSoftVerify = HashVerify<CKM_SHA256_RSA_PKCS, kSha256>;
using RSASHA384PubSoftVerify = HashVerify<CKM_SHA384_RSA_PKCS, kSha384>;
using RSASHA512PubSoftVerify = HashVerify<CKM_SHA512_RSA_PKCS, kSha512>;

using RSASHA1PSSPubSoftVerify = HashVerify<CKM_SHA1_RSA_PKCS_PSS, kSha1, RsaPadding::kPss>;
using RSASHA224PSSPubSoftVerify = HashVerify<CKM_SHA224_RSA_PKCS_PSS, kSha224, RsaPadding::kPss>;
using RSASHA256PSSPubSoftVerify = HashVerify<CKM_SHA256_RSA_PKCS_PSS, kSha256, RsaPadding::kPss>;
using RSASHA384PSSPubSoftVerify = HashVerify<CKM_SHA384_RSA_PKCS_PSS, kSha384, RsaPadding::kPss>;
using RSASHA512PSSPubSoftVerify = HashVerify<CKM_SHA512_RSA_PKCS_PSS, kSha512, RsaPadding::kPss>;

}  // namespace zorv::tokmod
