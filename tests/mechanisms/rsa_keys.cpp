/*
 * Supplies the RSA tests with one fixed 2048-bit key in two forms, as PKCS #11 objects and as an
 * OpenSSL key, so that each side can check the other's results. Both forms come from the first
 * case of the same vector file. An OpenSSL operation gets its context from Start and, except for
 * verification, runs in Finish. A call that fails in these two marks the test as failed but does
 * not stop it.
 */
#include "tests/mechanisms/rsa_keys.h"

#include <openssl/rsa.h>

namespace zorv::test {
namespace {

using Context = UniqueResource<EVP_PKEY_CTX*, EVP_PKEY_CTX_free>;

const Vector& FixedKey() {
  static const Vector vector =
      ReadVectors("asymmetric/RSA/oaep-custom/oaep-sha256-sha256.txt", "Encryption").front();
  return vector;
}

Context Start(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*), int padding, const EVP_MD* hash,
              ByteView label = {}) {
  Context context(EVP_PKEY_CTX_new(key, nullptr));
  EXPECT_EQ(init(context.Get()), 1);
  // OpenSSL refuses a padding mode before init has chosen the operation, and takes the OAEP hash
  // and label only once OAEP is the mode, so this order matters.
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.Get(), padding), 1);
  if (padding == RSA_PKCS1_OAEP_PADDING) {
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_oaep_md(context.Get(), hash), 1);
  } else if (hash) {
    EXPECT_EQ(EVP_PKEY_CTX_set_signature_md(context.Get(), hash), 1);
  }
  if (!label.empty()) {
    // On success the context owns the label and frees it with OPENSSL_free, so it gets a copy from
    // OpenSSL's own allocator.
    void* copy = OPENSSL_memdup(label.data(), label.size());
    EXPECT_EQ(EVP_PKEY_CTX_set0_rsa_oaep_label(context.Get(), copy, label.size()), 1);
  }
  return context;
}

Bytes Finish(const Context& context, decltype(EVP_PKEY_sign) operation, ByteView in) {
  // One block of the 2048-bit key. The size goes in as the room and comes back as the length,
  // which is shorter after unpadding.
  Bytes out(256);
  size_t size = out.size();
  EXPECT_EQ(operation(context.Get(), out.data(), &size, in.data(), in.size()), 1);
  out.resize(size);
  return out;
}

}  // namespace

KeyPair RsaPair(const Vector& vector) {
  const KeyPair pair = EmptyPair(CKK_RSA);
  for (const ObjPtr& key : {pair.publicKey, pair.privateKey}) {
    key->SetAttribute(CKA_MODULUS, vector["Modulus"]);
    key->SetAttribute(CKA_PUBLIC_EXPONENT, vector["Public exponent"]);
  }
  const std::pair<CK_ATTRIBUTE_TYPE, const char*> secrets[] = {{CKA_PRIVATE_EXPONENT, "Exponent"},
                                                               {CKA_PRIME_1, "Prime 1"},
                                                               {CKA_PRIME_2, "Prime 2"},
                                                               {CKA_EXPONENT_1, "Prime exponent 1"},
                                                               {CKA_EXPONENT_2, "Prime exponent 2"},
                                                               {CKA_COEFFICIENT, "Coefficient"}};
  for (const auto& [type, name] : secrets) pair.privateKey->SetAttribute(type, vector[name]);
  return pair;
}

KeyPair Rsa2048() { return RsaPair(FixedKey()); }

KeyPair RsaTemplates(CK_ULONG bits) {
  const KeyPair pair = EmptyPair(CKK_RSA);
  pair.publicKey->SetAttributeULong(CKA_MODULUS_BITS, bits);
  return pair;
}

Mechanism Pss(CK_MECHANISM_TYPE type, CK_MECHANISM_TYPE hash, CK_ULONG saltLength) {
  // The mask is MGF1 with SHA-1 whatever the hash, so a test of another mask has to build its own
  // parameters.
  return {type, BytesOf(CK_RSA_PKCS_PSS_PARAMS{hash, CKG_MGF1_SHA1, saltLength})};
}

Mechanism Oaep(CK_MECHANISM_TYPE hash, ByteView label) {
  // The mechanism copies the parameter struct but not the label it points to, so the label must
  // live until the mechanism's last use.
  return {CKM_RSA_PKCS_OAEP,
          BytesOf(CK_RSA_PKCS_OAEP_PARAMS{hash, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED,
                                          const_cast<uint8_t*>(label.data()), label.size()})};
}

Bytes OpenSslDigest(const EVP_MD* hash, ByteView message) {
  Bytes digest(EVP_MD_get_size(hash));
  EXPECT_EQ(EVP_Digest(message.data(), message.size(), digest.data(), nullptr, hash, nullptr), 1);
  return digest;
}

OpenSslRsa::OpenSslRsa() : key_(EVP_PKEY_new()) {
  const auto number = [](const char* name) {
    const Bytes bytes = FixedKey()[name];
    return BN_bin2bn(bytes.data(), bytes.size(), nullptr);
  };
  // The set0 calls and the assign call hand over ownership: the numbers and the RSA object are
  // freed with key_ and must not be freed here.
  RSA* rsa = RSA_new();
  RSA_set0_key(rsa, number("Modulus"), number("Public exponent"), number("Exponent"));
  RSA_set0_factors(rsa, number("Prime 1"), number("Prime 2"));
  RSA_set0_crt_params(rsa, number("Prime exponent 1"), number("Prime exponent 2"),
                      number("Coefficient"));
  EVP_PKEY_assign_RSA(key_.Get(), rsa);
}

Bytes OpenSslRsa::Sign(int padding, const EVP_MD* hash, ByteView data) const {
  // Nothing is hashed here. When a hash is named, the data must already be its digest.
  return Finish(Start(key_.Get(), EVP_PKEY_sign_init, padding, hash), EVP_PKEY_sign, data);
}

bool OpenSslRsa::VerifiesPss(const EVP_MD* hash, int saltLength, ByteView digest,
                             ByteView signature) const {
  const Context context = Start(key_.Get(), EVP_PKEY_verify_init, RSA_PKCS1_PSS_PADDING, hash);
  // A wrong signature gives 0 and an error may give a negative number, so only 1 counts as valid.
  return EVP_PKEY_CTX_set_rsa_pss_saltlen(context.Get(), saltLength) == 1 &&
         EVP_PKEY_verify(context.Get(), signature.data(), signature.size(), digest.data(),
                         digest.size()) == 1;
}

Bytes OpenSslRsa::Encrypt(int padding, ByteView message, const EVP_MD* hash, ByteView label) const {
  return Finish(Start(key_.Get(), EVP_PKEY_encrypt_init, padding, hash, label), EVP_PKEY_encrypt,
                message);
}

Bytes OpenSslRsa::Decrypt(int padding, ByteView cipher, const EVP_MD* hash, ByteView label) const {
  return Finish(Start(key_.Get(), EVP_PKEY_decrypt_init, padding, hash, label), EVP_PKEY_decrypt,
                cipher);
}

}  // namespace zorv::test
