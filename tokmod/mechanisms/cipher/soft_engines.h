#pragma once

#include <mbedtls/aes.h>
#include <mbedtls/arc4.h>
#include <mbedtls/des.h>
#include <openssl/rc2.h>

#include "include/cryptoki.h"
#include "tokmod/mechanisms/key_lengths.h"
#include "tokmod/mechanisms/mbedtls_context.h"

// The key schedules of the software ciphers, each built for one direction and wiped on release. All
// have the same shape. The key has one of kKeyLengths, and data are whole blocks. The libraries'
// functions fail on nothing else, so nothing here can fail.
namespace zorv::tokmod {

class DESSoft {
 public:
  static constexpr size_t kBlockSize = 8;
  static constexpr KeyLengths kKeyLengths = kDesKeyLengths;

  void SetKey(ByteView key, bool encrypt);
  void Ecb(ByteView in, MutableByteView out, bool encrypt);
  void Cbc(MutableByteView iv, ByteView in, MutableByteView out, bool encrypt);

 private:
  MbedtlsContext<mbedtls_des_context, mbedtls_des_init, mbedtls_des_free> context_;
};

class DES3Soft {
 public:
  static constexpr size_t kBlockSize = 8;
  static constexpr KeyLengths kKeyLengths = kDes3KeyLengths;

  void SetKey(ByteView key, bool encrypt);
  void Ecb(ByteView in, MutableByteView out, bool encrypt);
  void Cbc(MutableByteView iv, ByteView in, MutableByteView out, bool encrypt);

 private:
  MbedtlsContext<mbedtls_des3_context, mbedtls_des3_init, mbedtls_des3_free> context_;
};

class AESSoft {
 public:
  static constexpr size_t kBlockSize = 16;
  static constexpr KeyLengths kKeyLengths = kAesKeyLengths;

  void SetKey(ByteView key, bool encrypt);
  void Ecb(ByteView in, MutableByteView out, bool encrypt);
  void Cbc(MutableByteView iv, ByteView in, MutableByteView out, bool encrypt);

 private:
  MbedtlsContext<mbedtls_aes_context, mbedtls_aes_init, mbedtls_aes_free> context_;
};

// OpenSSL's low-level functions, which need no provider and read no configuration file.
class RC2Soft {
 public:
  static constexpr size_t kBlockSize = 8;
  static constexpr KeyLengths kKeyLengths = kRc2KeyLengths;

  ~RC2Soft() { Wipe(&schedule_, sizeof schedule_); }

  // Comes before SetKey. 0 and anything above 1024 mean 1024.
  void SetEffectiveBits(CK_ULONG bits) { effectiveBits_ = std::min<CK_ULONG>(bits, 1024); }

  void SetKey(ByteView key, bool encrypt);
  void Ecb(ByteView in, MutableByteView out, bool encrypt);
  void Cbc(MutableByteView iv, ByteView in, MutableByteView out, bool encrypt);

 private:
  int effectiveBits_ = 0;
  RC2_KEY schedule_{};
};

// A stream cipher, driven as a block cipher with one-byte blocks.
class RC4Soft {
 public:
  static constexpr size_t kBlockSize = 1;
  static constexpr KeyLengths kKeyLengths{5, 256};

  void SetKey(ByteView key, bool encrypt);
  void Ecb(ByteView in, MutableByteView out, bool encrypt);

 private:
  MbedtlsContext<mbedtls_arc4_context, mbedtls_arc4_init, mbedtls_arc4_free> context_;
};

}  // namespace zorv::tokmod
