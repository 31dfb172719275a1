#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/win32_handles.h"
#include "include/cryptoki.h"

#include <openssl/evp.h>

namespace zorv::test {

// An RSA or P-256 key in OpenSSL, as the independent peer of the token. Numbers and signatures are
// big-endian; a point is X then Y, an ECDSA signature r then s. Failures throw.
class OpenSslKey {
 public:
  static OpenSslKey NewRsa(int bits = 1024);
  static OpenSslKey NewP256();
  static OpenSslKey FromRsaPublicBlob(ByteView blob);
  static OpenSslKey FromRsaPrivateBlob(ByteView blob);
  // The public key of a DER certificate.
  static OpenSslKey FromCertificate(ByteView der);
  static OpenSslKey FromRsaNumbers(ByteView modulus, ByteView exponent);
  static OpenSslKey FromPoint(ByteView point);

  // By OpenSSL's parameter name: "n", "e", "d", "rsa-factor1", "priv" and so on.
  Bytes Number(const char* name) const;
  Bytes Point() const;

  // CryptoAPI's blobs, as OpenSSL writes them.
  Bytes RsaPrivateBlob(ALG_ID algorithm) const;
  Bytes RsaPublicBlob(ALG_ID algorithm) const;

  // PKCS#1 v1.5 or ECDSA. Without a hash, `digest` is what was signed.
  bool Verifies(const EVP_MD* hash, ByteView digest, ByteView signature) const;
  Bytes Encrypt(ByteView message) const;

  // A DER certificate for this key, issued by "Test CA" unless `issuer` is this key itself, with
  // extensions in OpenSSL's configuration syntax: {"subjectAltName", "email:holder@example.org"},
  // and a serial number (big-endian; without one each has a number of its own).
  using Extensions = std::vector<std::pair<const char*, std::string>>;
  Bytes Certificate(const std::string& commonName, const Extensions& extensions = {},
                    ByteView serial = {}, const OpenSslKey* issuer = nullptr) const;

 private:
  explicit OpenSslKey(EVP_PKEY* key);

  std::shared_ptr<EVP_PKEY> key_;
};

Bytes DigestOf(const EVP_MD* hash, ByteView message);

// The private numbers of an RSA key: the attribute that holds each, and OpenSSL's name for it.
inline constexpr std::pair<CK_ATTRIBUTE_TYPE, const char*> kRsaPrivateNumbers[] = {
    {CKA_PRIVATE_EXPONENT, "d"},       {CKA_PRIME_1, "rsa-factor1"},
    {CKA_PRIME_2, "rsa-factor2"},      {CKA_EXPONENT_1, "rsa-exponent1"},
    {CKA_EXPONENT_2, "rsa-exponent2"}, {CKA_COEFFICIENT, "rsa-coefficient1"}};

}  // namespace zorv::test
