/*
 * Lists the mechanisms that run in software and builds the registry that creates their classes. A
 * table pairs each mechanism with a creator, the first call of SoftAlgs copies the rows into a
 * registry, and later calls return that same object. A mechanism has a row for each class that
 * serves it: CKM_RSA_PKCS has seven, for encrypting, decrypting, signing, verifying, recovering,
 * wrapping and unwrapping. The mechanism alone therefore does not settle which class is meant. A
 * new class takes effect only once it has a row here.
 */
#include "tokmod/mechanisms/soft_alg_table.h"

#include "tokmod/mechanisms/cipher/soft_cipher.h"
#include "tokmod/mechanisms/digest/hmac.h"
#include "tokmod/mechanisms/digest/soft_digest.h"
#include "tokmod/mechanisms/ecdsa/ecdsa_soft.h"
#include "tokmod/mechanisms/keys/diffie_hellman.h"
#include "tokmod/mechanisms/keys/generate_ec_pair.h"
#include "tokmod/mechanisms/keys/generate_rsa_pair.h"
#include "tokmod/mechanisms/keys/generate_secret_key.h"
#include "tokmod/mechanisms/keys/key_wrapping.h"
#include "tokmod/mechanisms/rsa/rsa_encrypt.h"
#include "tokmod/mechanisms/rsa/rsa_private_soft.h"
#include "tokmod/mechanisms/rsa/rsa_verify.h"

namespace zorv::tokmod {
namespace {

// Shortens the rows and makes each creator a constant, so the table needs no code at startup. The
// creator is given no mechanism, so a class must be able to exist without arguments;
// RSAX931PubSoftVerify manages it through its default. A class listed under two mechanisms, such
// as UnwrapKey, gets the same creator in both rows and cannot tell from it which row was used.
template <typename Class>
constexpr SoftAlgCreator kNew = SoftAlgRegistry::New<Class>;

// Signing with PSS, decrypting with OAEP and importing need a card.
constexpr SoftAlgRegistry::Row kSoftAlgs[] = {
    {CKM_DES_ECB, kNew<DESECBSoftEnc>},
    {CKM_DES_ECB, kNew<DESECBSoftDec>},
    {CKM_DES_CBC, kNew<DESCBCSoftEnc>},
    {CKM_DES_CBC, kNew<DESCBCSoftDec>},
    {CKM_DES_CBC_PAD, kNew<DESCBCPADSoftEnc>},
    {CKM_DES_CBC_PAD, kNew<DESCBCPADSoftDec>},
    {CKM_DES3_ECB, kNew<DES3ECBSoftEnc>},
    {CKM_DES3_ECB, kNew<DES3ECBSoftDec>},
    {CKM_DES3_CBC, kNew<DES3CBCSoftEnc>},
    {CKM_DES3_CBC, kNew<DES3CBCSoftDec>},
    {CKM_DES3_CBC_PAD, kNew<DES3CBCPADSoftEnc>},
    {CKM_DES3_CBC_PAD, kNew<DES3CBCPADSoftDec>},
    {CKM_AES_ECB, kNew<AESECBSoftEnc>},
    {CKM_AES_ECB, kNew<AESECBSoftDec>},
    {CKM_AES_CBC, kNew<AESCBCSoftEnc>},
    {CKM_AES_CBC, kNew<AESCBCSoftDec>},
    {CKM_AES_CBC_PAD, kNew<AESCBCPADSoftEnc>},
    {CKM_AES_CBC_PAD, kNew<AESCBCPADSoftDec>},
    {CKM_RC2_ECB, kNew<RC2ECBSoftEnc>},
    {CKM_RC2_ECB, kNew<RC2ECBSoftDec>},
    {CKM_RC2_CBC, kNew<RC2CBCSoftEnc>},
    {CKM_RC2_CBC, kNew<RC2CBCSoftDec>},
    {CKM_RC2_CBC_PAD, kNew<RC2CBCPADSoftEnc>},
    {CKM_RC2_CBC_PAD, kNew<RC2CBCPADSoftDec>},
    {CKM_RC4, kNew<RC4SoftEnc>},
    {CKM_RC4, kNew<RC4SoftDec>},

    {CKM_MD2, kNew<MD2Soft>},
    {CKM_MD5, kNew<MD5Soft>},
    {CKM_SHA_1, kNew<SHA1Soft>},
    {CKM_SHA224, kNew<SHA224Soft>},
    {CKM_SHA256, kNew<SHA256Soft>},
    {CKM_SHA384, kNew<SHA384Soft>},
    {CKM_SHA512, kNew<SHA512Soft>},
    {CKM_SHA512_224, kNew<SHA512224Soft>},
    {CKM_SHA512_256, kNew<SHA512256Soft>},
    {CKM_MD2_HMAC, kNew<MD2HmacSignSoft>},
    {CKM_MD2_HMAC, kNew<MD2HmacVerifySoft>},
    {CKM_MD5_HMAC, kNew<MD5HmacSignSoft>},
    {CKM_MD5_HMAC, kNew<MD5HmacVerifySoft>},
    {CKM_SHA_1_HMAC, kNew<SHA1HmacSignSoft>},
    {CKM_SHA_1_HMAC, kNew<SHA1HmacVerifySoft>},
    {CKM_SHA224_HMAC, kNew<SHA224HmacSignSoft>},
    {CKM_SHA224_HMAC, kNew<SHA224HmacVerifySoft>},
    {CKM_SHA256_HMAC, kNew<SHA256HmacSignSoft>},
    {CKM_SHA256_HMAC, kNew<SHA256HmacVerifySoft>},
    {CKM_SHA384_HMAC, kNew<SHA384HmacSignSoft>},
    {CKM_SHA384_HMAC, kNew<SHA384HmacVerifySoft>},
    {CKM_SHA512_HMAC, kNew<SHA512HmacSignSoft>},
    {CKM_SHA512_HMAC, kNew<SHA512HmacVerifySoft>},

    {CKM_RSA_PKCS, kNew<RSAPKCSPubSoftEncrypt>},
    {CKM_RSA_PKCS, kNew<RSAPKCSPrvSoftDecrypt>},
    {CKM_RSA_PKCS, kNew<RSAPKCSPrvSoftSign>},
    {CKM_RSA_PKCS, kNew<RSAPKCSPubSoftVerify>},
    {CKM_RSA_PKCS, kNew<RSAPKCSPubSoftVerifyRecover>},
    {CKM_RSA_PKCS, kNew<WrapSecKeyWithRSAPubSoft>},
    {CKM_RSA_PKCS, kNew<UnwrapKey>},
    {CKM_RSA_X_509, kNew<RSAX509PubSoftEncrypt>},
    {CKM_RSA_X_509, kNew<RSAX509PrvSoftDecrypt>},
    {CKM_RSA_X_509, kNew<RSAX509PrvSoftSign>},
    {CKM_RSA_X_509, kNew<RSAX509PubSoftVerify>},
    {CKM_RSA_X_509, kNew<WrapSecKeyWithRSAPubSoft>},
    {CKM_RSA_X_509, kNew<UnwrapKey>},
    {CKM_RSA_PKCS_OAEP, kNew<RSAOAEPPubSoftEncrypt>},
    {CKM_RSA_X9_31, kNew<RSAX931PrvSoftSign>},
    {CKM_RSA_X9_31, kNew<RSAX931PubSoftVerify>},
    {CKM_SHA1_RSA_X9_31, kNew<RSAX931Sha1PrvSoftSign>},
    {CKM_SHA1_RSA_X9_31, kNew<RSAX931Sha1PubSoftVerify>},
    {CKM_MD2_RSA_PKCS, kNew<RSAMD2PrvSoftSign>},
    {CKM_MD2_RSA_PKCS, kNew<RSAMD2PubSoftVerify>},
    {CKM_MD5_RSA_PKCS, kNew<RSAMD5PrvSoftSign>},
    {CKM_MD5_RSA_PKCS, kNew<RSAMD5PubSoftVerify>},
    {CKM_SHA1_RSA_PKCS, kNew<RSASHA1PrvSoftSign>},
    {CKM_SHA1_RSA_PKCS, kNew<RSASHA1PubSoftVerify>},
    {CKM_SHA224_RSA_PKCS, kNew<RSASHA224PrvSoftSign>},
    {CKM_SHA224_RSA_PKCS, kNew<RSASHA224PubSoftVerify>},
    {CKM_SHA256_RSA_PKCS, kNew<RSASHA256PrvSoftSign>},
    {CKM_SHA256_RSA_PKCS, kNew<RSASHA256PubSoftVerify>},
    {CKM_SHA384_RSA_PKCS, kNew<RSASHA384PrvSoftSign>},
    {CKM_SHA384_RSA_PKCS, kNew<RSASHA384PubSoftVerify>},
    {CKM_SHA512_RSA_PKCS, kNew<RSASHA512PrvSoftSign>},
    {CKM_SHA512_RSA_PKCS, kNew<RSASHA512PubSoftVerify>},
    {CKM_RSA_PKCS_PSS, kNew<RSAPSSPubSoftVerify>},
    {CKM_SHA1_RSA_PKCS_PSS, kNew<RSASHA1PSSPubSoftVerify>},
    {CKM_SHA224_RSA_PKCS_PSS, kNew<RSASHA224PSSPubSoftVerify>},
    {CKM_SHA256_RSA_PKCS_PSS, kNew<RSASHA256PSSPubSoftVerify>},
    {CKM_SHA384_RSA_PKCS_PSS, kNew<RSASHA384PSSPubSoftVerify>},
    {CKM_SHA512_RSA_PKCS_PSS, kNew<RSASHA512PSSPubSoftVerify>},

    {CKM_ECDSA, kNew<ECCECDSAPrvSoftSign>},
    {CKM_ECDSA, kNew<ECCECDSAPubSoftVerify>},
    {CKM_ECDSA_SHA1, kNew<ECCECDSASHA1PrvSoftSign>},
    {CKM_ECDSA_SHA1, kNew<ECCECDSASHA1PubSoftVerify>},

    {CKM_DES_KEY_GEN, kNew<GenerateKeyDESSoft>},
    {CKM_DES3_KEY_GEN, kNew<GenerateKeyDES3Soft>},
    {CKM_AES_KEY_GEN, kNew<GenerateKeyAESSoft>},
    {CKM_RC2_KEY_GEN, kNew<GenerateKeyRC2Soft>},
    {CKM_RC4_KEY_GEN, kNew<GenerateKeyRC4Soft>},
    {CKM_GENERIC_SECRET_KEY_GEN, kNew<GenerateKeyGenericSoft>},
    {CKM_RSA_PKCS_KEY_PAIR_GEN, kNew<GenerateKeyPairRSASoft>},
    {CKM_RSA_X9_31_KEY_PAIR_GEN, kNew<GenerateKeyPairRSAX931Soft>},
    {CKM_EC_KEY_PAIR_GEN, kNew<GenerateKeyPairECCSoft>},
    {CKM_DH_PKCS_KEY_PAIR_GEN, kNew<GenerateKeyPairDHSoft>},
    {CKM_DH_PKCS_DERIVE, kNew<DeriveKeyDHPKCS>},
};

// Goes through the rows in table order and passes each one on, repeated mechanisms included.
// Register must therefore keep the earlier creators of a mechanism: if a later row replaced them,
// CKM_AES_ECB would be left with its decrypting class alone. Nothing is created here but the
// registry, as the rows hold only the means to make an algorithm.
SoftAlgRegistry RegisterSoftAlgs() {
  SoftAlgRegistry registry;
  for (const auto& [mechanism, create] : kSoftAlgs) registry.Register(mechanism, create);
  return registry;
}

}  // namespace

// Builds the registry on the first call, and C++ makes other threads that arrive meanwhile wait
// until it is complete. Callers get a const reference, so the set of mechanisms stays as the table
// gave it, and the reference may be kept for the life of the process.
const SoftAlgRegistry& SoftAlgs() {
  // Never destroyed: at exit, a module that is detached after this one may still call in.
  static const SoftAlgRegistry& registry = *new SoftAlgRegistry(RegisterSoftAlgs());
  return registry;
}

}  // namespace zorv::tokmod
