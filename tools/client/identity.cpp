#include "tools/client/identity.h"

#include "base/unique_resource.h"

#include <openssl/x509v3.h>

namespace zorv::client {
namespace {

using UniqueX509 = UniqueResource<X509*, X509_free>;

void RequireOpenSsl(bool succeeded) {
  if (!succeeded) throw std::runtime_error("OpenSSL could not read or make a certificate");
}

template <typename Encode, typename Object>
Bytes Der(Encode encode, Object object) {
  const int size = encode(object, nullptr);
  RequireOpenSsl(size > 0);
  Bytes der(size);
  uint8_t* out = der.data();
  encode(object, &out);
  return der;
}

void SetPublicKey(X509* certificate, ByteView modulus, ByteView exponent) {
  const auto number = [](ByteView bytes) { return BN_bin2bn(bytes.data(), bytes.size(), nullptr); };
  const UniqueResource<RSA*, RSA_free> rsa(RSA_new());
  const UniqueResource<EVP_PKEY*, EVP_PKEY_free> key(EVP_PKEY_new());
  RequireOpenSsl(RSA_set0_key(rsa.Get(), number(modulus), number(exponent), nullptr) &&
                 EVP_PKEY_set1_RSA(key.Get(), rsa.Get()) &&
                 X509_set_pubkey(certificate, key.Get()));
}

void Describe(X509* certificate, const IdentitySetup& setup, ByteView serial) {
  X509_NAME* const name = X509_get_subject_name(certificate);
  const auto addName = [name](const char* field, std::string_view text) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, In(text), text.size(), -1, 0);
  };
  const UniqueResource<X509_EXTENSION*, X509_EXTENSION_free> usage(X509V3_EXT_conf_nid(
      nullptr, nullptr, NID_key_usage,
      setup.mayDecrypt ? "digitalSignature,keyEncipherment" : "digitalSignature,nonRepudiation"));
  RequireOpenSsl(
      X509_set_version(certificate, X509_VERSION_3) &&
      ASN1_STRING_set(X509_get_serialNumber(certificate), serial.data(), serial.size()) &&
      addName("O", "For development only") && addName("CN", setup.commonName) &&
      X509_set_issuer_name(certificate, name) &&
      X509_time_adj_ex(X509_getm_notBefore(certificate), std::min(setup.daysValid, 0) - 1, 0,
                       nullptr) &&
      X509_time_adj_ex(X509_getm_notAfter(certificate), setup.daysValid, setup.secondsValid,
                       nullptr) &&
      X509_add_ext(certificate, usage.Get(), -1));
}

// OpenSSL cannot reach the key, so the fields that X509_sign would fill are filled here.
void SignOnCard(X509* certificate, const TokenSession& session, CK_OBJECT_HANDLE key) {
  const ASN1_BIT_STRING* field;
  const X509_ALGOR* outer;
  X509_get0_signature(&field, &outer, certificate);
  for (const X509_ALGOR* algorithm : {outer, X509_get0_tbs_sigalg(certificate)}) {
    RequireOpenSsl(X509_ALGOR_set0(const_cast<X509_ALGOR*>(algorithm),
                                   OBJ_nid2obj(NID_sha256WithRSAEncryption), V_ASN1_NULL, nullptr));
  }
  Bytes signature = session.Sign({CKM_SHA256_RSA_PKCS}, key, Der(i2d_re_X509_tbs, certificate));
  auto* const bits = const_cast<ASN1_BIT_STRING*>(field);
  RequireOpenSsl(ASN1_BIT_STRING_set(bits, signature.data(), signature.size()));
  bits->flags = ASN1_STRING_FLAG_BITS_LEFT;  // No unused bits, whatever the last byte ends in.
}

}  // namespace

Identity AddIdentity(const TokenSession& session, const IdentitySetup& setup) {
  const Attributes shared = Attributes()
                                .True({CKA_TOKEN})
                                .Text(CKA_LABEL, setup.commonName)
                                .Text(CKA_ID, setup.commonName);
  Attributes ofPublic = Attributes(shared).ULong(CKA_MODULUS_BITS, setup.modulusBits);
  if (setup.namesEncrypt) ofPublic.Bool(CKA_ENCRYPT, setup.mayDecrypt);
  Identity identity{session.GenerateKeyPair(
      CKM_RSA_PKCS_KEY_PAIR_GEN, ofPublic, Attributes(shared).Bool(CKA_DECRYPT, setup.mayDecrypt))};

  const Bytes modulus = session.Get(identity.publicKey, CKA_MODULUS);
  const UniqueX509 certificate(X509_new());
  Describe(certificate.Get(), setup, ByteView(modulus).first(8));
  SetPublicKey(certificate.Get(), modulus, session.Get(identity.publicKey, CKA_PUBLIC_EXPONENT));
  SignOnCard(certificate.Get(), session, identity.privateKey);

  identity.certificateDer = Der(i2d_X509, certificate.Get());
  identity.certificate = AddCertificate(session, identity.certificateDer, shared);
  identity.containerName = AsText(session.Get(identity.certificate, CKA_CONTAINER_NAME));
  return identity;
}

CK_OBJECT_HANDLE AddCertificate(const TokenSession& session, ByteView der, const Attributes& more) {
  const uint8_t* in = der.data();
  const UniqueX509 certificate(d2i_X509(nullptr, &in, der.size()));
  RequireOpenSsl(static_cast<bool>(certificate));
  return session.Create(
      Attributes(CKO_CERTIFICATE)
          .ULong(CKA_CERTIFICATE_TYPE, CKC_X_509)
          .True({CKA_TOKEN})
          .Value(CKA_SUBJECT, Der(i2d_X509_NAME, X509_get_subject_name(certificate.Get())))
          .Value(CKA_ISSUER, Der(i2d_X509_NAME, X509_get_issuer_name(certificate.Get())))
          .Value(CKA_SERIAL_NUMBER, Der(i2d_ASN1_INTEGER, X509_get_serialNumber(certificate.Get())))
          .Value(CKA_VALUE, der)
          .With(more));
}

}  // namespace zorv::client
