#pragma once

#include "tokmod/mechanisms/cipher/soft_cipher.h"
#include "tokmod/mechanisms/digest/hmac.h"
#include "tokmod/mechanisms/digest/soft_digest.h"
#include "tokmod/mechanisms/ecdsa/ecdsa_soft.h"
#include "tokmod/mechanisms/keys/diffie_hellman.h"
#include "tokmod/mechanisms/keys/generate_secret_key.h"
#include "tokmod/mechanisms/keys/key_wrapping.h"
#include "tokmod/mechanisms/rsa/rsa_encrypt.h"
#include "tokmod/mechanisms/rsa/rsa_verify.h"

// The rows of a token's registry whose work the card cannot do or need not do. They run the
// software class on the token's key object, so that such a key finds every mechanism the library
// offers.
namespace zorv::tokmod {

using RC2ECBHardEnc = RC2ECBSoftEnc;
using RC2ECBHardDec = RC2ECBSoftDec;
using RC2CBCHardEnc = RC2CBCSoftEnc;
using RC2CBCHardDec = RC2CBCSoftDec;
using RC2CBCPADHardEnc = RC2CBCPADSoftEnc;
using RC2CBCPADHardDec = RC2CBCPADSoftDec;
using RC4HardEnc = RC4SoftEnc;
using RC4HardDec = RC4SoftDec;
using MD2Hard = MD2Soft;
using MD5Hard = MD5Soft;
using SHA224Hard = SHA224Soft;
using SHA384Hard = SHA384Soft;
using SHA512SHard = SHA512Soft;
using SHA512224SHard = SHA512224Soft;
using SHA512256SHard = SHA512256Soft;
using SHA1HmacSignHard = SHA1HmacSignSoft;
using RSAPKCSPubHardEncrypt = RSAPKCSPubSoftEncrypt;
using RSAPKCSPubHardVerify = RSAPKCSPubSoftVerify;
using RSAPKCSPubHardVerifyRecover = RSAPKCSPubSoftVerifyRecover;
using WrapSecKeyWithRSAPubHard = WrapSecKeyWithRSAPubSoft;
using UnwrapKeyHard = UnwrapKey;
using RSAX509PubHardEncrypt = RSAX509PubSoftEncrypt;
using RSAX509PubHardVerify = RSAX509PubSoftVerify;
using RSAOAEPPubHardEncrypt = RSAOAEPPubSoftEncrypt;
using RSAX931PubHardVerify = RSAX931PubSoftVerify;
using RSAX931Sha1PubHardVerify = RSAX931Sha1PubSoftVerify;
using RSAMD2PubHardVerify = RSAMD2PubSoftVerify;
using RSAMD5PubHardVerify = RSAMD5PubSoftVerify;
using RSASHA1PubHardVerify = RSASHA1PubSoftVerify;
using RSASHA224PubHardVerify = RSASHA224PubSoftVerify;
using RSASHA256PubHardVerify = RSASHA256PubSoftVerify;
using RSASHA384PubHardVerify = RSASHA384PubSoftVerify;
using RSASHA512PubHardVerify = RSASHA512PubSoftVerify;
using RSAPSSPubHardVerify = RSAPSSPubSoftVerify;
using RSASHA1PSSPubHardVerify = RSASHA1PSSPubSoftVerify;
using RSASHA224PSSPubHardVerify = RSASHA224PSSPubSoftVerify;
using RSASHA256PSSPubHardVerify = RSASHA256PSSPubSoftVerify;
using RSASHA384PSSPubHardVerify = RSASHA384PSSPubSoftVerify;
using RSASHA512PSSPubHardVerify = RSASHA512PSSPubSoftVerify;
using ECCECDSAPubHardVerify = ECCECDSAPubSoftVerify;
using ECCECDSASHA1PubHardVerify = ECCECDSASHA1PubSoftVerify;
using GenerateKeyRC2Hard = GenerateKeyRC2Soft;
using GenerateKeyRC4Hard = GenerateKeyRC4Soft;
using GenerateKeyGenericHard = GenerateKeyGenericSoft;
using GenerateKeyPairDHHard = GenerateKeyPairDHSoft;

}  // namespace zorv::tokmod
