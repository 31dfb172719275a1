/*
 * Declares the decrypting and signing classes for an RSA key on a card. Each one gives RSAPrvHard
 * its operation, mechanism and token, and then overrides the steps that differ. Start comes first,
 * because it stores the mechanism's parameters or the hashing choice that the later calls read.
 * The aliases at the end bind the shared schemes to RSAPrvHard, or a hash and a padding to one
 * mechanism.
 */
#pragma once

#include "tokmod/mechanisms/rsa/rsa_card_key.h"
#include "tokmod/mechanisms/rsa/rsa_parameters.h"
#include "tokmod/mechanisms/rsa/rsa_private_schemes.h"

namespace zorv::tokmod {

// Takes several blocks and joins their messages. A size query gets the input's length, but a buffer
// that holds the messages will do.
class RSAPKCSPrvHardDecrypt final : public RSAPrvHard {
 public:
  explicit RSAPKCSPrvHardDecrypt(IToken& token) : RSAPrvHard(ALG_OP_DECRYPT, CKM_RSA_PKCS, token) {}

 private:
  CK_RV OnExecute(ByteView in, OutputBuffer out) override;
};

// The caller's buffer must hold a whole block, however short the message.
class RSAOAEPPrvHardDecrypt final : public RSAPrvHard {
 public:
  explicit RSAOAEPPrvHardDecrypt(IToken& token)
      : RSAPrvHard(ALG_OP_DECRYPT, CKM_RSA_PKCS_OAEP, token) {}

 private:
  CK_RV Start(const CK_MECHANISM& mechanism) override { return parameters_.Read(mechanism); }
  CK_RV OnExecute(ByteView in, OutputBuffer out) override;

  // Filled by Start. Its hash can still be null after a successful Read, so OnExecute tests it
  // before use.
  OaepParameters parameters_;
};

// Signs a digest that the caller has made; its length must equal the size of the hash named in the
// parameters.
class RSAPSSPrvHardSign final : public RSAPrvHard {
 public:
  explicit RSAPSSPrvHardSign(IToken& token) : RSAPrvHard(ALG_OP_SIGN, CKM_RSA_PKCS_PSS, token) {}

 private:
  CK_RV Start(const CK_MECHANISM& mechanism) override { return parameters_.Read(mechanism); }
  CK_RV OnExecute(ByteView digest, OutputBuffer out) override;

  PssParameters parameters_;
};

// Hashes and signs. Where the hashing happens is settled at Init, for the whole message.
class RSAHashPrvHardSign : public RsaHashSign<RSAPrvHard> {
 protected:
  RSAHashPrvHardSign(IToken& token, CK_MECHANISM_TYPE mechanism, const HashAlgorithm& hash,
                     RsaPadding padding)
      : RsaHashSign(mechanism, hash, token), padding_(padding) {}

 private:
  CK_RV Start(const CK_MECHANISM& mechanism) override;
  CK_RV OnUpdate(ByteView in, OutputBuffer out) override;
  CK_RV Sign(ByteView last, MutableByteView signature) override;

  // Called by Sign only when `cardHashes_` is set, since `message_` is empty otherwise.
  CK_RV HashOnCardAndSign(ByteView last, MutableByteView signature);

  const RsaPadding padding_;
  // Read by Start only when `padding_` is kPss; the PKCS#1 mechanisms leave it untouched.
  PssParameters pss_;
  // OnUpdate and Sign must see the same value: a change between them would leave part of the
  // message in `hash_` and the rest in `message_`.
  bool cardHashes_ = false;
  // Collects the parts for the card. When the hashing is in software the parts go to `hash_`
  // instead.
  CardMessage message_;
};

// Makes one concrete class per mechanism from the protected constructor above. `Algorithm` is a
// reference parameter, so it must name an object with static storage, such as kSha256.
template <CK_MECHANISM_TYPE Type, const HashAlgorithm& Algorithm,
          RsaPadding Padding = RsaPadding::kPkcs1>
struct CardHashSign final : RSAHashPrvHardSign {
  explicit CardHashSign(IToken& token) : RSAHashPrvHardSign(token, Type, Algorithm, Padding) {}
};

using RSAPKCSPrvHardSign = RsaPkcsSign<RSAPrvHard>;
using RSAX509PrvHardSign = RsaX509Sign<RSAPrvHard>;
using RSAX509PrvHardDecrypt = RsaX509Decrypt<RSAPrvHard>;
using RSAX931PrvHardSign = RsaX931Sign<RSAPrvHard>;
using RSAX931Sha1PrvHardSign = RsaX931Sha1Sign<RSAPrvHard>;

using RSAMD2PrvHardSign = CardHashSign<CKM_MD2_RSA_PKCS, kMd2>;
using RSAMD5PrvHardSign = CardHashSign<CKM_MD5_RSA_PKCS, kMd5>;
using RSASHA1PrvHardSign = CardHashSign<CKM_SHA1_RSA_PKCS, kSha1>;
using RSASHA224PrvHardSign = CardHashSign<CKM_SHA224_RSA_PKCS, kSha224>;
using RSASHA256PrvHardSign = CardHashSign<CKM_SHA256_RSA_PKCS, kSha256>;
using RSASHA384PrvHardSign = CardHashSign<CKM_SHA384_RSA_PKCS, kSha384>;
using RSASHA512PrvHardSign = CardHashSign<CKM_SHA512_RSA_PKCS, kSha512>;

using RSASHA1PSSPrvHardSign = CardHashSign<CKM_SHA1_RSA_PKCS_PSS, kSha1, RsaPadding::kPss>;
using RSASHA224PSSPrvHardSign = CardHashSign<CKM_SHA224_RSA_PKCS_PSS, kSha224, RsaPadding::kPss>;
using RSASHA256PSSPrvHardSign = CardHashSign<CKM_SHA256_RSA_PKCS_PSS, kSha256, RsaPadding::kPss>;
using RSASHA384PSSPrvHardSign = CardHashSign<CKM_SHA384_RSA_PKCS_PSS, kSha384, RsaPadding::kPss>;
using RSASHA512PSSPrvHardSign = CardHashSign<CKM_SHA512_RSA_PKCS_PSS, kSha512, RsaPadding::kPss>;

}  // namespace zorv::tokmod
