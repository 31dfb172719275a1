#include "tokmod/core/card/card_cipher.h"

#include <mbedtls/aes.h>
#include <mbedtls/des.h>

#include <stdexcept>

namespace zorv::tokmod {
namespace {

// mbed TLS fails here only for a length that the caller must not pass.
void Require(int status) {
  if (status != 0) throw std::invalid_argument("bad key or data length");
}

void AesCbc(bool encrypt, ByteView key, uint8_t* iv, MutableByteView data) {
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  const auto setKey = encrypt ? mbedtls_aes_setkey_enc : mbedtls_aes_setkey_dec;
  int status = setKey(&aes, key.data(), key.size() * 8);
  if (status == 0) {
    status = mbedtls_aes_crypt_cbc(&aes, encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT,
                                   data.size(), iv, data.data(), data.data());
  }
  mbedtls_aes_free(&aes);
  Require(status);
}

void DesCbc(bool encrypt, ByteView key, uint8_t* iv, MutableByteView data) {
  // Repeated to 24 bytes, a key of 8 or 16 makes triple DES the shorter cipher.
  SecureArray<24> tripleKey;
  Require(key.empty() || key.size() % 8 != 0 || key.size() > tripleKey.size());
  for (size_t i = 0; i < tripleKey.size(); ++i) tripleKey[i] = key[i % key.size()];

  mbedtls_des3_context des;
  mbedtls_des3_init(&des);
  const auto setKey = encrypt ? mbedtls_des3_set3key_enc : mbedtls_des3_set3key_dec;
  int status = setKey(&des, tripleKey.data());
  if (status == 0) {
    status = mbedtls_des3_crypt_cbc(&des, encrypt ? MBEDTLS_DES_ENCRYPT : MBEDTLS_DES_DECRYPT,
                                    data.size(), iv, data.data(), data.data());
  }
  mbedtls_des3_free(&des);
  Require(status);
}

SecureBytes Cbc(CardCipher cipher, bool encrypt, ByteView key, ByteView data, ByteView iv) {
  SecureBytes chain = ToSecureBytes(iv);
  chain.resize(BlockSizeOf(cipher));
  SecureBytes result = ToSecureBytes(data);
  (cipher == CardCipher::kAes ? AesCbc : DesCbc)(encrypt, key, chain.data(), result);
  return result;
}

}  // namespace

SecureBytes CardCbcEncrypt(CardCipher cipher, ByteView key, ByteView data, ByteView iv) {
  return Cbc(cipher, true, key, data, iv);
}

SecureBytes CardCbcDecrypt(CardCipher cipher, ByteView key, ByteView data, ByteView iv) {
  return Cbc(cipher, false, key, data, iv);
}

SecureBytes CardEcbEncrypt(CardCipher cipher, ByteView key, ByteView data) {
  SecureBytes result;
  for (size_t at = 0; at < data.size(); at += BlockSizeOf(cipher)) {
    Append(result, CardCbcEncrypt(cipher, key, data.subspan(at, BlockSizeOf(cipher))));
  }
  return result;
}

}  // namespace zorv::tokmod
