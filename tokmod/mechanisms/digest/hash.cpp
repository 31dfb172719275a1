/*
 * Computes digests with mbed TLS, and builds HMAC and the DigestInfo of PKCS#1 v1.5 signatures on
 * them. Each HashAlgorithm row gives the mechanism, the digest size, the library's engine, the
 * DigestInfo prefix and, where the engine's own start does not fit, an initial state. Hash reads
 * its row throughout; HashOf wraps it for data at hand, and Hmac calls HashOf for both of its
 * passes.
 */
#include "tokmod/mechanisms/digest/hash.h"

#include <mbedtls/sha512.h>

#include <new>
#include <stdexcept>

namespace zorv::tokmod {
namespace {

template <uint8_t Arc>
constexpr uint8_t kMdPrefix[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                 0x86, 0xF7, 0x0D, 0x02, Arc,  0x05, 0x00, 0x04, 0x10};
constexpr uint8_t kSha1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                   0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
template <uint8_t Arc, uint8_t Size>
constexpr uint8_t kSha2Prefix[] = {0x30, 17 + Size, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                   0x65, 0x03,      0x04, 0x02, Arc,  0x05, 0x00, 0x04, Size};

constexpr uint64_t kSha512_224State[] = {0x8C3D37C819544DA2, 0x73E1996689DCD4D6, 0x1DFAB7AE32FF9C82,
                                         0x679DD514582F9FCF, 0x0F6D2B697BD44DA8, 0x77E36F7304C48942,
                                         0x3F9D85A86A1D36C8, 0x1112E6AD91D692A1};
constexpr uint64_t kSha512_256State[] = {0x22312194FC2BF72C, 0x9F555FA3C84C64C2, 0x2393B86B6F53B151,
                                         0x963877195940EABD, 0x96283EE2A88EFFE3, 0xBE5E1E2553863992,
                                         0x2B0199FC2C85B8AA, 0x0EB72DDC81C52CA2};

// mbed TLS's software hashes fail only on a context that was never set up.
void Require(int result) {
  if (result != 0) throw std::logic_error("hash context is not set up");
}

SecureBytes XorEach(SecureBytes bytes, uint8_t mask) {
  for (uint8_t& byte : bytes) byte ^= mask;
  return bytes;
}

}  // namespace

constexpr HashAlgorithm kMd2{CKM_MD2, 16, MBEDTLS_MD_MD2, kMdPrefix<2>};
constexpr HashAlgorithm kMd5{CKM_MD5, 16, MBEDTLS_MD_MD5, kMdPrefix<5>};
constexpr HashAlgorithm kSha1{CKM_SHA_1, 20, MBEDTLS_MD_SHA1, kSha1Prefix};
constexpr HashAlgorithm kSha224{CKM_SHA224, 28, MBEDTLS_MD_SHA224, kSha2Prefix<4, 28>};
constexpr HashAlgorithm kSha256{CKM_SHA256, 32, MBEDTLS_MD_SHA256, kSha2Prefix<1, 32>};
constexpr HashAlgorithm kSha384{CKM_SHA384, 48, MBEDTLS_MD_SHA384, kSha2Prefix<2, 48>};
constexpr HashAlgorithm kSha512{CKM_SHA512, 64, MBEDTLS_MD_SHA512, kSha2Prefix<3, 64>};
// The two truncated forms run on the SHA-512 engine and differ from it in starting state and
// output size.
constexpr HashAlgorithm kSha512_224{CKM_SHA512_224, 28, MBEDTLS_MD_SHA512, {}, kSha512_224State};
constexpr HashAlgorithm kSha512_256{CKM_SHA512_256, 32, MBEDTLS_MD_SHA512, {}, kSha512_256State};

Hash::Hash(const HashAlgorithm& algorithm) : algorithm_(algorithm) {
  mbedtls_md_init(&context_);
  // The 0 asks for no HMAC support from the library, since Hmac below needs only plain hashes.
  if (mbedtls_md_setup(&context_, mbedtls_md_info_from_type(algorithm.engine), 0) != 0) {
    throw std::bad_alloc();
  }
  Restart();
}

Hash::~Hash() { mbedtls_md_free(&context_); }

void Hash::Restart() {
  Require(mbedtls_md_starts(&context_));
  if (algorithm_.initialState.empty()) return;
  // Must follow mbedtls_md_starts, which sets the engine's standard state. The cast holds only for
  // the SHA-512 engine, so no row with another engine may have an initial state.
  std::ranges::copy(algorithm_.initialState,
                    static_cast<mbedtls_sha512_context*>(context_.md_ctx)->state);
}

void Hash::Update(ByteView data) {
  Require(mbedtls_md_update(&context_, data.data(), data.size()));
}

SecureBytes Hash::Finish() {
  // The engine writes its full digest, 64 bytes for SHA-512/256, of which the first 32 are then
  // kept.
  SecureBytes digest(MBEDTLS_MD_MAX_SIZE);
  Require(mbedtls_md_finish(&context_, digest.data()));
  digest.resize(algorithm_.size);
  // Makes the object ready for another message.
  Restart();
  return digest;
}

SecureBytes HashOf(const HashAlgorithm& algorithm, std::initializer_list<ByteView> parts) {
  Hash hash(algorithm);
  for (ByteView part : parts) hash.Update(part);
  return hash.Finish();
}

SecureBytes Hmac(const HashAlgorithm& algorithm, ByteView key, ByteView message) {
  const bool wide = algorithm.engine == MBEDTLS_MD_SHA384 || algorithm.engine == MBEDTLS_MD_SHA512;
  // The hash's block size; the truncated SHA-512 forms get 128 too, through their engine. A
  // 100-byte key is thus hashed to 32 bytes and padded to 64 for SHA-256, but used whole and
  // padded to 128 for SHA-512.
  const size_t padSize = wide ? 128 : 64;
  SecureBytes pad = key.size() > padSize ? HashOf(algorithm, {key}) : ToSecureBytes(key);
  pad.resize(padSize);
  // XorEach works on a copy, so `pad` is still unmasked for the outer hash.
  const SecureBytes inner = HashOf(algorithm, {XorEach(pad, 0x36), message});
  return HashOf(algorithm, {XorEach(pad, 0x5C), inner});
}

// The prefix states the digest's length, so `digest` must be a full one of this algorithm.
Bytes DigestInfo(const HashAlgorithm& algorithm, ByteView digest) {
  return Concat({algorithm.digestInfoPrefix, digest});
}

}  // namespace zorv::tokmod
