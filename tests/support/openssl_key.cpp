/*
 * Wraps an OpenSSL key and turns what it holds or makes into plain bytes and back. Each factory
 * ends in the private constructor, which throws on a null key, so an object that exists has a key.
 * The raw forms, such as X then Y or r then s, are converted to OpenSSL's own only inside the
 * methods. Certificates draw on two values shared by the whole process, the test CA's key and a
 * counter for serial numbers.
 */
#include "tests/support/openssl_key.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace zorv::test {
namespace {

using KeyContext = UniqueResource<EVP_PKEY_CTX*, EVP_PKEY_CTX_free>;
// Bytes in one P-256 coordinate: 256 bits / 8.
constexpr size_t kCoordinateSize = 32;

// Takes a bool, and -1 converts to true. Calls that report failure with a negative number must
// therefore be compared with 0 before they come here.
void Check(bool succeeded) {
  if (!succeeded) throw std::runtime_error("OpenSSL refused");
}

// Encodes twice: with a null pointer to learn the length, then into the buffer. The encoder moves
// the pointer that it gets past what it wrote, hence the separate `position`. A negative length
// becomes an empty buffer, which the check refuses, instead of a huge size.
template <typename Object, typename Encode>
Bytes ToDer(Object* object, Encode encode) {
  Bytes der(std::max(encode(object, nullptr), 0));
  uint8_t* position = der.data();
  Check(!der.empty() && encode(object, &position) > 0);
  return der;
}

// OpenSSL verifies only the DER form, a sequence of two integers. A P-256 signature of 64 bytes is
// cut into r, bytes 0 to 31, and s, bytes 32 to 63.
Bytes EcdsaToDer(ByteView signature) {
  const UniqueResource<ECDSA_SIG*, ECDSA_SIG_free> pair(ECDSA_SIG_new());
  const size_t half = signature.size() / 2;
  // The pair takes over both numbers and frees them with itself.
  ECDSA_SIG_set0(pair.Get(), BN_bin2bn(signature.data(), half, nullptr),
                 BN_bin2bn(signature.data() + half, half, nullptr));
  return ToDer(pair.Get(), i2d_ECDSA_SIG);
}

// The writer returns the length that it put into the memory BIO, which sizes the buffer; an error
// leaves it empty, and the read then fails the check.
Bytes WriteBlob(const EVP_PKEY* key, int (*write)(BIO*, const EVP_PKEY*), ALG_ID algorithm) {
  const UniqueResource<BIO*, BIO_free> memory(BIO_new(BIO_s_mem()));
  Bytes blob(std::max(write(memory.Get(), key), 0));
  Check(BIO_read(memory.Get(), blob.data(), blob.size()) > 0);
  // OpenSSL fills in an algorithm of its own. Only this header field is replaced; the key numbers
  // after it stay as they are.
  std::memcpy(&blob[offsetof(BLOBHEADER, aiKeyAlg)], &algorithm, sizeof algorithm);
  return blob;
}

void SetCommonName(X509_NAME* name, std::string_view text) {
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, AsBytes(text).data(), text.size(), -1,
                                   0));
}

}  // namespace

// Takes over the caller's reference. Copies of the object share one EVP_PKEY, freed with the last
// of them.
OpenSslKey::OpenSslKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free) { Check(key); }

OpenSslKey OpenSslKey::NewRsa(int bits) { return OpenSslKey(EVP_RSA_gen(bits)); }

OpenSslKey OpenSslKey::NewP256() { return OpenSslKey(EVP_EC_gen("P-256")); }

OpenSslKey OpenSslKey::FromRsaPrivateBlob(ByteView blob) {
  const uint8_t* position = blob.data();
  return OpenSslKey(b2i_PrivateKey(&position, blob.size()));
}

OpenSslKey OpenSslKey::FromRsaPublicBlob(ByteView blob) {
  const uint8_t* position = blob.data();
  return OpenSslKey(b2i_PublicKey(&position, blob.size()));
}

OpenSslKey OpenSslKey::FromCertificate(ByteView der) {
  const uint8_t* position = der.data();
  const UniqueResource<X509*, X509_free> certificate(d2i_X509(nullptr, &position, der.size()));
  Check(certificate.Get());
  // Returns a reference of its own, so the key outlives the certificate that is freed here.
  return OpenSslKey(X509_get_pubkey(certificate.Get()));
}

OpenSslKey OpenSslKey::FromRsaNumbers(ByteView modulus, ByteView exponent) {
  const UniqueResource<RSA*, RSA_free> rsa(RSA_new());
  const auto number = [](ByteView bytes) { return BN_bin2bn(bytes.data(), bytes.size(), nullptr); };
  OpenSslKey key(EVP_PKEY_new());
  // The set0 call hands both numbers over to the RSA object, while the set1 call adds a reference
  // to that object, so `rsa` must still be released here. The result has no private part.
  Check(RSA_set0_key(rsa.Get(), number(modulus), number(exponent), nullptr) &&
        EVP_PKEY_set1_RSA(key.key_.get(), rsa.Get()));
  return key;
}

OpenSslKey OpenSslKey::FromPoint(ByteView point) {
  const UniqueResource<EC_KEY*, EC_KEY_free> ec(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
  // The octet form starts with 04 for an uncompressed point, so 64 bytes of X and Y become 65.
  // OpenSSL refuses a point that is not on the curve.
  const Bytes encoded = Concat({Bytes{POINT_CONVERSION_UNCOMPRESSED}, point});
  OpenSslKey key(EVP_PKEY_new());
  Check(EC_KEY_oct2key(ec.Get(), encoded.data(), encoded.size(), nullptr) &&
        EVP_PKEY_set1_EC_KEY(key.key_.get(), ec.Get()));
  return key;
}

// Gives the shortest form, without leading zeros: an exponent of 65537 comes as 01 00 01. Throws
// for a name that the key does not have, such as "n" for an EC key.
Bytes OpenSslKey::Number(const char* name) const {
  UniqueResource<BIGNUM*, BN_free> number;
  Check(EVP_PKEY_get_bn_param(key_.get(), name, number.Receive()));
  Bytes bytes(BN_num_bytes(number.Get()));
  BN_bn2bin(number.Get(), bytes.data());
  return bytes;
}

Bytes OpenSslKey::Point() const {
  // A coordinate with a leading zero byte comes back from Number as 31 bytes or fewer. Without
  // padding, Y would begin at the wrong offset.
  return Concat({PadLeft(Number("qx"), kCoordinateSize), PadLeft(Number("qy"), kCoordinateSize)});
}

Bytes OpenSslKey::RsaPrivateBlob(ALG_ID algorithm) const {
  return WriteBlob(key_.get(), i2b_PrivateKey_bio, algorithm);
}

Bytes OpenSslKey::RsaPublicBlob(ALG_ID algorithm) const {
  return WriteBlob(key_.get(), i2b_PublicKey_bio, algorithm);
}

bool OpenSslKey::Verifies(const EVP_MD* hash, ByteView digest, ByteView signature) const {
  const KeyContext context(EVP_PKEY_CTX_new(key_.get(), nullptr));
  Check(EVP_PKEY_verify_init(context.Get()) > 0);
  // For RSA this makes OpenSSL expect the hash's DigestInfo in front of the digest. Without it,
  // the padded content is compared with `digest` directly.
  if (hash) Check(EVP_PKEY_CTX_set_signature_md(context.Get(), hash) > 0);
  const Bytes encoded =
      EVP_PKEY_is_a(key_.get(), "EC") ? EcdsaToDer(signature) : ToBytes(signature);
  // A wrong signature gives 0 and a malformed one may give a negative number. Both come out as
  // false, not as an exception.
  return EVP_PKEY_verify(context.Get(), encoded.data(), encoded.size(), digest.data(),
                         digest.size()) == 1;
}

Bytes OpenSslKey::Encrypt(ByteView message) const {
  const KeyContext context(EVP_PKEY_CTX_new(key_.get(), nullptr));
  // An RSA ciphertext is as long as the modulus. With the default PKCS#1 v1.5 padding the message
  // must be at least 11 bytes shorter: at most 117 bytes for a 1024-bit key.
  Bytes cipher(EVP_PKEY_get_size(key_.get()));
  size_t size = cipher.size();
  Check(EVP_PKEY_encrypt_init(context.Get()) > 0 &&
        EVP_PKEY_encrypt(context.Get(), cipher.data(), &size, message.data(), message.size()) > 0);
  return cipher;
}

namespace {

int SetSerialNumber(X509* x509, ByteView serial) {
  const UniqueResource<BIGNUM*, BN_free> number(
      BN_bin2bn(serial.data(), int(serial.size()), nullptr));
  return number.Get() && BN_to_ASN1_INTEGER(number.Get(), X509_get_serialNumber(x509)) != nullptr;
}

}  // namespace

Bytes OpenSslKey::Certificate(const std::string& commonName, const Extensions& extensions,
                              ByteView serial, const OpenSslKey* issuer) const {
  static const OpenSslKey testCa = NewP256();
  // Stores take two certificates of one issuer and serial number for the same.
  static std::atomic<long> serialNumber = 0x100;
  // Compares addresses: a copy of this key as `issuer` does not count as self-signed, and the test
  // CA signs.
  const bool selfSigned = issuer == this;
  if (!selfSigned) issuer = &testCa;
  const UniqueResource<X509*, X509_free> certificate(X509_new());
  X509* x509 = certificate.Get();
  SetCommonName(X509_get_subject_name(x509), commonName);
  SetCommonName(X509_get_issuer_name(x509), selfSigned ? commonName : "Test CA");
  // The counter moves only when no serial number is given: the first such certificate gets 256,
  // the next 257. The validity runs from now for 365 days.
  Check(X509_set_version(x509, X509_VERSION_3) &&
        (serial.empty() ? ASN1_INTEGER_set(X509_get_serialNumber(x509), serialNumber++)
                        : SetSerialNumber(x509, serial)) &&
        X509_gmtime_adj(X509_getm_notBefore(x509), 0) &&
        X509_gmtime_adj(X509_getm_notAfter(x509), 365 * 24 * 3600) &&
        X509_set_pubkey(x509, key_.get()));
  X509V3_CTX context;
  // The extensions are worked out from the certificate itself, so its public key must already be
  // set: "hash" as a subjectKeyIdentifier is computed from it.
  X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
  for (const auto& [name, value] : extensions) {
    X509_EXTENSION* extension = X509V3_EXT_conf(nullptr, &context, name, value.c_str());
    Check(extension && X509_add_ext(x509, extension, -1));
    // The certificate has stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
  }
  // Signing comes last because the signature covers all the fields set above.
  Check(X509_sign(x509, issuer->key_.get(), EVP_sha256()));
  return ToDer(x509, i2d_X509);
}

Bytes DigestOf(const EVP_MD* hash, ByteView message) {
  Bytes digest(EVP_MD_get_size(hash));
  Check(EVP_Digest(message.data(), message.size(), digest.data(), nullptr, hash, nullptr));
  return digest;
}

}  // namespace zorv::test
