#pragma once

#include <mbedtls/md.h>

#include <initializer_list>

#include "base/bytes.h"
#include "base/secure_memory.h"
#include "include/cryptoki.h"

namespace zorv::tokmod {

struct HashAlgorithm {
  CK_MECHANISM_TYPE mechanism;
  size_t size;
  mbedtls_md_type_t engine;
  // The DER bytes before the digest in a DigestInfo (RFC 8017, section 9.2); none for SHA-512/t.
  ByteView digestInfoPrefix;
  // Only for SHA-512/t, which is SHA-512 started from other values (FIPS 180-4, section 5.3.6).
  std::span<const uint64_t> initialState = {};
};

extern const HashAlgorithm kMd2, kMd5, kSha1, kSha224, kSha256, kSha384, kSha512, kSha512_224,
    kSha512_256;

// A hash in progress.
class Hash {
 public:
  explicit Hash(const HashAlgorithm& algorithm);
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  ~Hash();

  const HashAlgorithm& algorithm() const { return algorithm_; }

  void Restart();
  void Update(ByteView data);
  // The digest of what was fed; the hash then starts afresh.
  SecureBytes Finish();

 private:
  const HashAlgorithm& algorithm_;
  mbedtls_md_context_t context_;
};

// The digest of the parts, one after the other.
SecureBytes HashOf(const HashAlgorithm& algorithm, std::initializer_list<ByteView> parts);

// RFC 2104, except that MD2 is padded to 64 bytes like MD5, not to its own 16-byte block.
SecureBytes Hmac(const HashAlgorithm& algorithm, ByteView key, ByteView message);

// What PKCS#1 v1.5 signs for a digest.
Bytes DigestInfo(const HashAlgorithm& algorithm, ByteView digest);

}  // namespace zorv::tokmod
