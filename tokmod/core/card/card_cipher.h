#pragma once

#include "base/secure_memory.h"

namespace zorv::tokmod {

// The block ciphers of the secure channel and the PIN check. With kDes the key's length chooses
// single (8), two-key (16) or three-key (24) DES. Data are whole blocks; no IV means zeros.
enum class CardCipher { kAes, kDes };

constexpr size_t BlockSizeOf(CardCipher cipher) { return cipher == CardCipher::kAes ? 16 : 8; }

SecureBytes CardCbcEncrypt(CardCipher cipher, ByteView key, ByteView data, ByteView iv = {});
SecureBytes CardCbcDecrypt(CardCipher cipher, ByteView key, ByteView data, ByteView iv = {});
SecureBytes CardEcbEncrypt(CardCipher cipher, ByteView key, ByteView data);

}  // namespace zorv::tokmod
