#pragma once

#include "simulator/card/bytes.h"

// The card's cryptography, on OpenSSL. Unfit input throws a Status.
namespace zorv::simulator {

Bytes RandomBytes(size_t size);

enum class Cipher { Des, Aes };  // the key's length tells single, two-key and three-key DES apart
enum class Direction { Decrypt, Encrypt };

inline size_t BlockSize(Cipher cipher) { return cipher == Cipher::Aes ? 16 : 8; }

Bytes Ecb(Cipher cipher, Direction direction, const Bytes& key, const Bytes& data);
// An empty IV stands for zeros.
Bytes Cbc(Cipher cipher, Direction direction, const Bytes& key, const Bytes& data, Bytes iv = {});

enum class Hash { Sha1, Sha256 };

inline size_t HashSize(Hash hash) { return hash == Hash::Sha1 ? 20 : 32; }

// Continues from the state after `blocks` 64-byte blocks; an empty state is the start.
Bytes Digest(Hash hash, const Bytes& data, const Bytes& state = {}, uint32_t blocks = 0);

struct RsaKey {
  Bytes modulus, publicExponent, privateExponent;
};

RsaKey GenerateRsaKey(unsigned bits);
Bytes RsaPrivateOperation(const RsaKey& key, const Bytes& block);
Bytes RsaSignDigest(const RsaKey& key, Hash hash, const Bytes& digest);

inline constexpr size_t kP256Size = 32;

struct P256Key {
  Bytes privateValue, point;  // X then Y
};

P256Key GenerateP256Key();
bool IsP256Point(const Bytes& point);
Bytes EcdsaSign(const Bytes& privateValue, const Bytes& digest);  // r then s

}  // namespace zorv::simulator
