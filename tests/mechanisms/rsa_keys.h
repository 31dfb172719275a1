#pragma once

#include <openssl/evp.h>

#include "base/unique_resource.h"
#include "tests/mechanisms/mechanism_test.h"

namespace zorv::test {

// From a case of RSA Laboratories' vector files.
KeyPair RsaPair(const Vector& vector);

// Fresh session objects of one fixed 2048-bit key.
KeyPair Rsa2048();

// For generating a pair.
KeyPair RsaTemplates(CK_ULONG bits);

Mechanism Pss(CK_MECHANISM_TYPE type, CK_MECHANISM_TYPE hash, CK_ULONG saltLength);
// Borrows the label.
Mechanism Oaep(CK_MECHANISM_TYPE hash, ByteView label = {});

Bytes OpenSslDigest(const EVP_MD* hash, ByteView message);

// OpenSSL with that same 2048-bit key, and one of its RSA_*_PADDING modes.
class OpenSslRsa {
 public:
  OpenSslRsa();

  // Without a hash, the data are signed as they are.
  Bytes Sign(int padding, const EVP_MD* hash, ByteView data) const;
  bool VerifiesPss(const EVP_MD* hash, int saltLength, ByteView digest, ByteView signature) const;
  Bytes Encrypt(int padding, ByteView message, const EVP_MD* hash = {}, ByteView label = {}) const;
  Bytes Decrypt(int padding, ByteView cipher, const EVP_MD* hash = {}, ByteView label = {}) const;

 private:
  UniqueResource<EVP_PKEY*, EVP_PKEY_free> key_;
};

}  // namespace zorv::test
