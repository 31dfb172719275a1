#include "simulator/card/crypto.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <memory>

#include "simulator/card/apdu.h"

namespace zorv::simulator {
namespace {

template <typename T>
std::unique_ptr<T, void (*)(T*)> Own(T* object, void (*release)(T*)) {
  Require(object, Status::BadData);
  return {object, release};
}

auto ToNumber(const Bytes& bytes) {
  return Own(BN_bin2bn(bytes.data(), bytes.size(), nullptr), BN_free);
}

Bytes ToBytes(const BIGNUM* number, size_t size) {
  Bytes bytes(size);
  BN_bn2binpad(number, bytes.data(), size);
  return bytes;
}

auto NewP256Key() { return Own(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1), EC_KEY_free); }

Bytes Crypt(Cipher cipher, const std::string& mode, Direction direction, Bytes key,
            const Bytes& data, const Bytes& iv) {
  Require(!data.empty() && data.size() % BlockSize(cipher) == 0, Status::WrongLength);
  std::string name = "AES-" + std::to_string(8 * key.size());
  if (cipher == Cipher::Des) {
    Require(key.size() == 8 || key.size() == 16 || key.size() == 24, Status::KeyNotUsable);
    while (key.size() < 24) key = key + Slice(key, 0, 8);
    name = "DES-EDE3";
  }
  const EVP_CIPHER* algorithm = EVP_get_cipherbyname((name + "-" + mode).c_str());
  Require(algorithm, Status::KeyNotUsable);
  const auto context = Own(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  Bytes result(data.size());
  int size;
  Require(EVP_CipherInit(context.get(), algorithm, key.data(), iv.data(),
                         direction == Direction::Encrypt) &&
              EVP_CIPHER_CTX_set_padding(context.get(), 0) &&
              EVP_CipherUpdate(context.get(), result.data(), &size, data.data(), data.size()),
          Status::BadData);
  return result;
}

template <typename Context>
void Resume(Context& context, std::span<SHA_LONG* const> words, const Bytes& state,
            uint32_t blocks) {
  if (state.empty()) return;
  for (size_t i = 0; i < words.size(); ++i) *words[i] = Number(state, 4 * i, 4);
  context.Nl = blocks << 9;
  context.Nh = blocks >> 23;
}

}  // namespace

Bytes RandomBytes(size_t size) {
  Bytes bytes(size);
  Require(RAND_bytes(bytes.data(), size) == 1, Status::ConditionsNotMet);
  return bytes;
}

Bytes Ecb(Cipher cipher, Direction direction, const Bytes& key, const Bytes& data) {
  return Crypt(cipher, "ECB", direction, key, data, {});
}

Bytes Cbc(Cipher cipher, Direction direction, const Bytes& key, const Bytes& data, Bytes iv) {
  iv.resize(BlockSize(cipher));
  return Crypt(cipher, "CBC", direction, key, data, iv);
}

Bytes Digest(Hash hash, const Bytes& data, const Bytes& state, uint32_t blocks) {
  Bytes digest(HashSize(hash));
  if (hash == Hash::Sha1) {
    SHA_CTX c;
    SHA1_Init(&c);
    Resume(c, std::array{&c.h0, &c.h1, &c.h2, &c.h3, &c.h4}, state, blocks);
    SHA1_Update(&c, data.data(), data.size());
    SHA1_Final(digest.data(), &c);
  } else {
    SHA256_CTX c;
    SHA256_Init(&c);
    Resume(c, std::array{c.h, c.h + 1, c.h + 2, c.h + 3, c.h + 4, c.h + 5, c.h + 6, c.h + 7}, state,
           blocks);
    SHA256_Update(&c, data.data(), data.size());
    SHA256_Final(digest.data(), &c);
  }
  return digest;
}

RsaKey GenerateRsaKey(unsigned bits) {
  const auto key = Own(RSA_new(), RSA_free);
  const Bytes exponent = Encode(RSA_F4, 3);
  Require(RSA_generate_key_ex(key.get(), bits, ToNumber(exponent).get(), nullptr), Status::BadData);
  const size_t size = RSA_size(key.get());
  return {ToBytes(RSA_get0_n(key.get()), size), exponent, ToBytes(RSA_get0_d(key.get()), size)};
}

Bytes RsaPrivateOperation(const RsaKey& key, const Bytes& block) {
  Require(block.size() == key.modulus.size(), Status::WrongLength);
  Require(block < key.modulus, Status::BadData);
  const auto result = Own(BN_new(), BN_free);
  Require(BN_mod_exp(result.get(), ToNumber(block).get(), ToNumber(key.privateExponent).get(),
                     ToNumber(key.modulus).get(), Own(BN_CTX_new(), BN_CTX_free).get()),
          Status::KeyNotUsable);
  return ToBytes(result.get(), block.size());
}

Bytes RsaSignDigest(const RsaKey& key, Hash hash, const Bytes& digest) {
  const Bytes info = FromHex(hash == Hash::Sha1 ? "3021300906052B0E03021A05000414"
                                                : "3031300D060960864801650304020105000420") +
                     digest;
  Bytes block(key.modulus.size());
  Require(RSA_padding_add_PKCS1_type_1(block.data(), block.size(), info.data(), info.size()),
          Status::KeyNotUsable);
  return RsaPrivateOperation(key, block);
}

P256Key GenerateP256Key() {
  const auto key = NewP256Key();
  Require(EC_KEY_generate_key(key.get()), Status::BadData);
  Bytes point(1 + 2 * kP256Size);
  EC_POINT_point2oct(EC_KEY_get0_group(key.get()), EC_KEY_get0_public_key(key.get()),
                     POINT_CONVERSION_UNCOMPRESSED, point.data(), point.size(), nullptr);
  return {ToBytes(EC_KEY_get0_private_key(key.get()), kP256Size), Slice(point, 1)};
}

bool IsP256Point(const Bytes& point) {
  const Bytes encoded = Bytes{POINT_CONVERSION_UNCOMPRESSED} + point;
  return EC_KEY_oct2key(NewP256Key().get(), encoded.data(), encoded.size(), nullptr);
}

Bytes EcdsaSign(const Bytes& privateValue, const Bytes& digest) {
  const auto key = NewP256Key();
  Require(EC_KEY_set_private_key(key.get(), ToNumber(privateValue).get()), Status::KeyNotUsable);
  const auto signature =
      Own(ECDSA_do_sign(digest.data(), digest.size(), key.get()), ECDSA_SIG_free);
  return ToBytes(ECDSA_SIG_get0_r(signature.get()), kP256Size) +
         ToBytes(ECDSA_SIG_get0_s(signature.get()), kP256Size);
}

}  // namespace zorv::simulator
