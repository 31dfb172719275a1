#include "tokmod/mechanisms/alg_factory_hard.h"

#include "tokmod/mechanisms/cipher/card_cipher.h"
#include "tokmod/mechanisms/digest/card_digest.h"
#include "tokmod/mechanisms/ecdsa/ecdsa_card.h"
#include "tokmod/mechanisms/keys/generate_ec_pair.h"
#include "tokmod/mechanisms/keys/generate_rsa_pair.h"
#include "tokmod/mechanisms/keys/generate_secret_key.h"
#include "tokmod/mechanisms/keys/import_key.h"
#include "tokmod/mechanisms/rsa/rsa_private_card.h"
#include "tokmod/mechanisms/software_twins.h"

namespace zorv::tokmod {
namespace {

template <typename Class>
constexpr TokenAlgCreator kNew = TokenAlgRegistry::New<Class>;

// There is no row for derivation, and none for a MAC except signing with HMAC-SHA-1.
constexpr TokenAlgRegistry::Row kTokenAlgs[] = {
    {CKM_DES_ECB, kNew<DESECBHardEnc>},
    {CKM_DES_ECB, kNew<DESECBHardDec>},
    {CKM_DES_CBC, kNew<DESCBCHardEnc>},
    {CKM_DES_CBC, kNew<DESCBCHardDec>},
    {CKM_DES_CBC_PAD, kNew<DESCBCPADHardEnc>},
    {CKM_DES_CBC_PAD, kNew<DESCBCPADHardDec>},
    {CKM_DES3_ECB, kNew<DESECBHardEnc>},
    {CKM_DES3_ECB, kNew<DESECBHardDec>},
    {CKM_DES3_CBC, kNew<DESCBCHardEnc>},
    {CKM_DES3_CBC, kNew<DESCBCHardDec>},
    {CKM_DES3_CBC_PAD, kNew<DESCBCPADHardEnc>},
    {CKM_DES3_CBC_PAD, kNew<DESCBCPADHardDec>},
    {CKM_AES_ECB, kNew<AESECBHardEnc>},
    {CKM_AES_ECB, kNew<AESECBHardDec>},
    {CKM_AES_CBC, kNew<AESCBCHardEnc>},
    {CKM_AES_CBC, kNew<AESCBCHardDec>},
    {CKM_AES_CBC_PAD, kNew<AESCBCPADHardEnc>},
    {CKM_AES_CBC_PAD, kNew<AESCBCPADHardDec>},
    {CKM_RC2_ECB, kNew<RC2ECBHardEnc>},
    {CKM_RC2_ECB, kNew<RC2ECBHardDec>},
    {CKM_RC2_CBC, kNew<RC2CBCHardEnc>},
    {CKM_RC2_CBC, kNew<RC2CBCHardDec>},
    {CKM_RC2_CBC_PAD, kNew<RC2CBCPADHardEnc>},
    {CKM_RC2_CBC_PAD, kNew<RC2CBCPADHardDec>},
    {CKM_RC4, kNew<RC4HardEnc>},
    {CKM_RC4, kNew<RC4HardDec>},

    {CKM_MD2, kNew<MD2Hard>},
    {CKM_MD5, kNew<MD5Hard>},
    {CKM_SHA_1, kNew<SHA1Hard>},
    {CKM_SHA224, kNew<SHA224Hard>},
    {CKM_SHA256, kNew<SHA256Hard>},
    {CKM_SHA384, kNew<SHA384Hard>},
    {CKM_SHA512, kNew<SHA512SHard>},
    {CKM_SHA512_224, kNew<SHA512224SHard>},
    {CKM_SHA512_256, kNew<SHA512256SHard>},
    {CKM_SHA_1_HMAC, kNew<SHA1HmacSignHard>},

    {CKM_RSA_PKCS, kNew<RSAPKCSPubHardEncrypt>},
    {CKM_RSA_PKCS, kNew<RSAPKCSPrvHardDecrypt>},
    {CKM_RSA_PKCS, kNew<RSAPKCSPrvHardSign>},
    {CKM_RSA_PKCS, kNew<RSAPKCSPubHardVerify>},
    {CKM_RSA_PKCS, kNew<RSAPKCSPubHardVerifyRecover>},
    {CKM_RSA_PKCS, kNew<WrapSecKeyWithRSAPubHard>},
    {CKM_RSA_PKCS, kNew<UnwrapKeyHard>},
    {CKM_RSA_X_509, kNew<RSAX509PubHardEncrypt>},
    {CKM_RSA_X_509, kNew<RSAX509PrvHardDecrypt>},
    {CKM_RSA_X_509, kNew<RSAX509PrvHardSign>},
    {CKM_RSA_X_509, kNew<RSAX509PubHardVerify>},
    {CKM_RSA_X_509, kNew<WrapSecKeyWithRSAPubHard>},
    {CKM_RSA_X_509, kNew<UnwrapKeyHard>},
    {CKM_RSA_PKCS_OAEP, kNew<RSAOAEPPubHardEncrypt>},
    {CKM_RSA_PKCS_OAEP, kNew<RSAOAEPPrvHardDecrypt>},
    {CKM_RSA_X9_31, kNew<RSAX931PrvHardSign>},
    {CKM_RSA_X9_31, kNew<RSAX931PubHardVerify>},
    {CKM_SHA1_RSA_X9_31, kNew<RSAX931Sha1PrvHardSign>},
    {CKM_SHA1_RSA_X9_31, kNew<RSAX931Sha1PubHardVerify>},
    {CKM_MD2_RSA_PKCS, kNew<RSAMD2PrvHardSign>},
    {CKM_MD2_RSA_PKCS, kNew<RSAMD2PubHardVerify>},
    {CKM_MD5_RSA_PKCS, kNew<RSAMD5PrvHardSign>},
    {CKM_MD5_RSA_PKCS, kNew<RSAMD5PubHardVerify>},
    {CKM_SHA1_RSA_PKCS, kNew<RSASHA1PrvHardSign>},
    {CKM_SHA1_RSA_PKCS, kNew<RSASHA1PubHardVerify>},
    {CKM_SHA224_RSA_PKCS, kNew<RSASHA224PrvHardSign>},
    {CKM_SHA224_RSA_PKCS, kNew<RSASHA224PubHardVerify>},
    {CKM_SHA256_RSA_PKCS, kNew<RSASHA256PrvHardSign>},
    {CKM_SHA256_RSA_PKCS, kNew<RSASHA256PubHardVerify>},
    {CKM_SHA384_RSA_PKCS, kNew<RSASHA384PrvHardSign>},
    {CKM_SHA384_RSA_PKCS, kNew<RSASHA384PubHardVerify>},
    {CKM_SHA512_RSA_PKCS, kNew<RSASHA512PrvHardSign>},
    {CKM_SHA512_RSA_PKCS, kNew<RSASHA512PubHardVerify>},
    {CKM_RSA_PKCS_PSS, kNew<RSAPSSPrvHardSign>},
    {CKM_RSA_PKCS_PSS, kNew<RSAPSSPubHardVerify>},
    {CKM_SHA1_RSA_PKCS_PSS, kNew<RSASHA1PSSPrvHardSign>},
    {CKM_SHA1_RSA_PKCS_PSS, kNew<RSASHA1PSSPubHardVerify>},
    {CKM_SHA224_RSA_PKCS_PSS, kNew<RSASHA224PSSPrvHardSign>},
    {CKM_SHA224_RSA_PKCS_PSS, kNew<RSASHA224PSSPubHardVerify>},
    {CKM_SHA256_RSA_PKCS_PSS, kNew<RSASHA256PSSPrvHardSign>},
    {CKM_SHA256_RSA_PKCS_PSS, kNew<RSASHA256PSSPubHardVerify>},
    {CKM_SHA384_RSA_PKCS_PSS, kNew<RSASHA384PSSPrvHardSign>},
    {CKM_SHA384_RSA_PKCS_PSS, kNew<RSASHA384PSSPubHardVerify>},
    {CKM_SHA512_RSA_PKCS_PSS, kNew<RSASHA512PSSPrvHardSign>},
    {CKM_SHA512_RSA_PKCS_PSS, kNew<RSASHA512PSSPubHardVerify>},

    {CKM_ECDSA, kNew<ECCECDSAPrvHardSign>},
    {CKM_ECDSA, kNew<ECCECDSAPubHardVerify>},
    {CKM_ECDSA_SHA1, kNew<ECCECDSASHA1PrvHardSign>},
    {CKM_ECDSA_SHA1, kNew<ECCECDSASHA1PubHardVerify>},

    {CKM_DES_KEY_GEN, kNew<GenerateKeyDESHard>},
    {CKM_DES3_KEY_GEN, kNew<GenerateKeyDES3Hard>},
    {CKM_AES_KEY_GEN, kNew<GenerateKeyAESHard>},
    {CKM_RC2_KEY_GEN, kNew<GenerateKeyRC2Hard>},
    {CKM_RC4_KEY_GEN, kNew<GenerateKeyRC4Hard>},
    {CKM_GENERIC_SECRET_KEY_GEN, kNew<GenerateKeyGenericHard>},
    {CKM_RSA_PKCS_KEY_PAIR_GEN, kNew<GenerateKeyPairRSAHard>},
    {CKM_RSA_X9_31_KEY_PAIR_GEN, kNew<GenerateKeyPairRSAX931Hard>},
    {CKM_EC_KEY_PAIR_GEN, kNew<GenerateKeyPairECCHard>},
    {CKM_DH_PKCS_KEY_PAIR_GEN, kNew<GenerateKeyPairDHHard>},
    {CKM_IMPORT_KEY, kNew<ImportKeyHard>},
};

}  // namespace

AlgFactoryHard::AlgFactoryHard(IToken& token) : AlgFactory(token) {
  for (const auto& [mechanism, create] : kTokenAlgs) RegisterTokenAlg(mechanism, create);
}

CK_RV AlgFactoryHard::CreateDigest(const CK_MECHANISM& mechanism, MultiPartPtr& out) const {
  const bool onCard = token().HasMechanism(mechanism.mechanism);
  const CK_RV result = CreateMultiPart(onCard, ALG_OP_DIGEST, mechanism, nullptr, out);
  if (result != CKR_OK) out.reset();
  return result;
}

}  // namespace zorv::tokmod
