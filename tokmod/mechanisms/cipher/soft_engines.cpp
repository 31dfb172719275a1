/*
 * Maps the engines' common shape onto mbed TLS and OpenSSL. SetKey must come first, and with the
 * same direction as the later Ecb or Cbc calls, since most schedules here serve one direction
 * only. Cbc leaves the last ciphertext block in `iv`, so that consecutive calls chain.
 */
#include "tokmod/mechanisms/cipher/soft_engines.h"

namespace zorv::tokmod {
namespace {

// The functions below pass `encrypt` straight on as the library's mode; other values of these
// constants would turn the direction round without an error.
static_assert(MBEDTLS_AES_ENCRYPT == 1 && MBEDTLS_DES_ENCRYPT == 1 && RC2_ENCRYPT == 1 &&
                  MBEDTLS_AES_DECRYPT == 0 && MBEDTLS_DES_DECRYPT == 0 && RC2_DECRYPT == 0,
              "the libraries take the direction as a truth value");

template <typename Process>
void ForEachBlock(size_t blockSize, ByteView in, MutableByteView out, Process process) {
  // The input must be whole blocks, as each step hands over a full one. Empty input never enters
  // the loop, so no element of it is touched.
  for (size_t at = 0; at < in.size(); at += blockSize) process(&in[at], &out[at]);
}

}  // namespace

void DESSoft::SetKey(ByteView key, bool encrypt) {
  (encrypt ? mbedtls_des_setkey_enc : mbedtls_des_setkey_dec)(context_.Get(), key.data());
}

// The direction is already in the schedule that SetKey built, so the flag is not needed. Cbc does
// need it, because chaining differs between the two.
void DESSoft::Ecb(ByteView in, MutableByteView out, bool) {
  ForEachBlock(kBlockSize, in, out,
               [&](auto from, auto to) { mbedtls_des_crypt_ecb(context_.Get(), from, to); });
}

void DESSoft::Cbc(MutableByteView iv, ByteView in, MutableByteView out, bool encrypt) {
  mbedtls_des_crypt_cbc(context_.Get(), encrypt, in.size(), iv.data(), in.data(), out.data());
}

void DES3Soft::SetKey(ByteView key, bool encrypt) {
  // A 16-byte key is two-key triple DES, whose first part serves again as the third. The other
  // branch reads 24 bytes whatever the size says, so the length must have been checked before.
  if (key.size() == 2 * MBEDTLS_DES_KEY_SIZE) {
    (encrypt ? mbedtls_des3_set2key_enc : mbedtls_des3_set2key_dec)(context_.Get(), key.data());
  } else {
    (encrypt ? mbedtls_des3_set3key_enc : mbedtls_des3_set3key_dec)(context_.Get(), key.data());
  }
}

void DES3Soft::Ecb(ByteView in, MutableByteView out, bool) {
  ForEachBlock(kBlockSize, in, out,
               [&](auto from, auto to) { mbedtls_des3_crypt_ecb(context_.Get(), from, to); });
}

void DES3Soft::Cbc(MutableByteView iv, ByteView in, MutableByteView out, bool encrypt) {
  mbedtls_des3_crypt_cbc(context_.Get(), encrypt, in.size(), iv.data(), in.data(), out.data());
}

void AESSoft::SetKey(ByteView key, bool encrypt) {
  const auto setKey = encrypt ? mbedtls_aes_setkey_enc : mbedtls_aes_setkey_dec;
  // The library counts the key in bits: 16 bytes are passed as 128.
  setKey(context_.Get(), key.data(), 8 * key.size());
}

void AESSoft::Ecb(ByteView in, MutableByteView out, bool encrypt) {
  ForEachBlock(kBlockSize, in, out, [&](auto from, auto to) {
    mbedtls_aes_crypt_ecb(context_.Get(), encrypt, from, to);
  });
}

void AESSoft::Cbc(MutableByteView iv, ByteView in, MutableByteView out, bool encrypt) {
  mbedtls_aes_crypt_cbc(context_.Get(), encrypt, in.size(), iv.data(), in.data(), out.data());
}

// One schedule serves both directions. It depends on effectiveBits_, so a later change of the bits
// has no effect until the key is set again.
void RC2Soft::SetKey(ByteView key, bool) {
  RC2_set_key(&schedule_, key.size(), key.data(), effectiveBits_);
}

void RC2Soft::Ecb(ByteView in, MutableByteView out, bool encrypt) {
  ForEachBlock(kBlockSize, in, out,
               [&](auto from, auto to) { RC2_ecb_encrypt(from, to, &schedule_, encrypt); });
}

void RC2Soft::Cbc(MutableByteView iv, ByteView in, MutableByteView out, bool encrypt) {
  RC2_cbc_encrypt(in.data(), out.data(), in.size(), &schedule_, iv.data(), encrypt);
}

// Also puts the key stream back to its start.
void RC4Soft::SetKey(ByteView key, bool) {
  mbedtls_arc4_setup(context_.Get(), key.data(), key.size());
}

// Each call goes on in the key stream where the last one stopped, so pieces must come in order.
// Encryption and decryption are the same operation.
void RC4Soft::Ecb(ByteView in, MutableByteView out, bool) {
  mbedtls_arc4_crypt(context_.Get(), in.size(), in.data(), out.data());
}

}  // namespace zorv::tokmod
