/*
 * Compares the library's cryptography with OpenSSL as an independent reference, for keys generated
 * on the card, imported into it or held in the session. The helpers build templates from an
 * OpenSSL key, and the fixture gives each test a user session. Signatures are verified by OpenSSL,
 * and ciphertexts are either compared with its output or decrypted across the two. The later tests
 * turn to the call protocol: an Init, the Updates, and the call that returns output, with size
 * queries and short buffers on the way, and which operations may be active together.
 */
#include <openssl/evp.h>

#include "base/unique_resource.h"
#include "tests/pkcs11/pkcs11_test.h"

namespace zorv::test {
namespace {

const Bytes kMessage(AsBytes("A letter that the holder signs, 1 2 3.").begin(),
                     AsBytes("A letter that the holder signs, 1 2 3.").end());

// Encrypts with PKCS#7 padding, or without it.
Bytes OpenSslEncrypt(const EVP_CIPHER* cipher, ByteView key, ByteView iv, ByteView data,
                     bool padded = true) {
  const UniqueResource<EVP_CIPHER_CTX*, EVP_CIPHER_CTX_free> context(EVP_CIPHER_CTX_new());
  // The 32 spare bytes leave room for the padding, which adds at most one block. With AES, 38
  // bytes of input give 32 from Update and 16 from Final, 48 in all. Without padding the input
  // must be a whole number of blocks, or Final fails.
  Bytes out(data.size() + 32);
  int size = 0, last = 0;
  EXPECT_TRUE(EVP_EncryptInit_ex(context.Get(), cipher, nullptr, key.data(), iv.data()));
  // Comes after the Init call, which sets up the context, and before any data goes in.
  EVP_CIPHER_CTX_set_padding(context.Get(), padded);
  EXPECT_TRUE(EVP_EncryptUpdate(context.Get(), out.data(), &size, data.data(), data.size()));
  EXPECT_TRUE(EVP_EncryptFinal_ex(context.Get(), out.data() + size, &last));
  out.resize(size + last);
  return out;
}

// With RsaPublicKey this describes the two halves of one pair with matching uses: sign and verify,
// decrypt and encrypt, unwrap and wrap. The key passed in must hold its private numbers.
Attributes RsaPrivateKey(const OpenSslKey& key) {
  Attributes attributes(CKO_PRIVATE_KEY);
  attributes.ULong(CKA_KEY_TYPE, CKK_RSA)
      .True({CKA_TOKEN, CKA_SIGN, CKA_DECRYPT, CKA_UNWRAP})
      .Value(CKA_MODULUS, key.Number("n"))
      .Value(CKA_PUBLIC_EXPONENT, key.Number("e"));
  for (const auto& [type, name] : kRsaPrivateNumbers) attributes.Value(type, key.Number(name));
  return attributes;
}

Attributes RsaPublicKey(const OpenSslKey& key) {
  return Attributes(CKO_PUBLIC_KEY)
      .ULong(CKA_KEY_TYPE, CKK_RSA)
      .True({CKA_TOKEN, CKA_VERIFY, CKA_ENCRYPT, CKA_WRAP})
      .Value(CKA_MODULUS, key.Number("n"))
      .Value(CKA_PUBLIC_EXPONENT, key.Number("e"));
}

// Leaves out CKA_TOKEN, so the key lives in the session unless the caller adds it.
Attributes SessionAesKey(ByteView value) {
  return Attributes(CKO_SECRET_KEY)
      .ULong(CKA_KEY_TYPE, CKK_AES)
      .True({CKA_ENCRYPT, CKA_DECRYPT, CKA_EXTRACTABLE})
      .Value(CKA_VALUE, value);
}

class Crypto : public Pkcs11Test {
 protected:
  void SetUp() override {
    Pkcs11Test::SetUp();
    session = UserSession();
  }

  std::unique_ptr<TokenSession> session;
};

TEST_F(Crypto, KeyPairsGeneratedOnTheCardSignWhatOpenSslVerifies) {
  const KeyPair rsa = GenerateRsa(*session, 2048);
  const OpenSslKey rsaPublic = PublicRsa(*session, rsa.publicKey);
  // The library is given the whole message, because this mechanism hashes it as part of signing,
  // while the OpenSSL side is given the finished digest.
  EXPECT_TRUE(rsaPublic.Verifies(EVP_sha256(), DigestOf(EVP_sha256(), kMessage),
                                 session->Sign({CKM_SHA256_RSA_PKCS}, rsa.privateKey, kMessage)));
  EXPECT_TRUE(rsaPublic.Verifies(EVP_sha1(), DigestOf(EVP_sha1(), kMessage),
                                 session->Sign({CKM_SHA1_RSA_PKCS}, rsa.privateKey, kMessage)));

  const KeyPair ec = session->GenerateKeyPair(
      CKM_EC_KEY_PAIR_GEN, Attributes().True({CKA_TOKEN, CKA_VERIFY}).Value(CKA_EC_PARAMS, kP256),
      Attributes().True({CKA_TOKEN, CKA_SIGN}));
  // Only the public template named the curve, so the private key must have taken it from the
  // generation.
  EXPECT_EQ(session->Get(ec.privateKey, CKA_EC_PARAMS), Bytes(std::begin(kP256), std::end(kP256)));
  const Bytes point = session->Get(ec.publicKey, CKA_EC_POINT);
  // The point is in bare uncompressed form: the byte 0x04, then 32 bytes each for X and Y, 65 in
  // all. Wrapped in a DER octet string it would be two bytes longer.
  ASSERT_EQ(point.size(), 65u);
  EXPECT_EQ(point[0], 0x04);
  const Bytes digest = DigestOf(EVP_sha256(), kMessage);
  // CKM_ECDSA signs the digest as it is given, so no hash is named when verifying. The leading
  // 0x04 is cut off to leave the 64 bytes of X and Y.
  const Bytes signature = session->Sign({CKM_ECDSA}, ec.privateKey, digest);
  EXPECT_TRUE(
      OpenSslKey::FromPoint(ByteView(point).subspan(1)).Verifies(nullptr, digest, signature));
}

TEST_F(Crypto, AnImportedRsaKeySignsAndDecryptsForOpenSsl) {
  const OpenSslKey peer = OpenSslKey::NewRsa(1024);
  const CK_OBJECT_HANDLE privateKey = session->Create(RsaPrivateKey(peer));
  const CK_OBJECT_HANDLE publicKey = session->Create(RsaPublicKey(peer));
  // The template did not ask for CKA_SENSITIVE, yet the private exponent is withheld.
  EXPECT_EQ(ReadAttribute(*session, privateKey, CKA_PRIVATE_EXPONENT).result,
            CKR_ATTRIBUTE_SENSITIVE);

  const Bytes digest = DigestOf(EVP_sha256(), kMessage);
  EXPECT_TRUE(peer.Verifies(EVP_sha256(), digest,
                            session->Sign({CKM_SHA256_RSA_PKCS}, privateKey, kMessage)));
  // PKCS#1 v1.5 encryption pads with random bytes, so two ciphertexts of one message differ and
  // only the decrypted text can be compared.
  EXPECT_EQ(session->Decrypt({CKM_RSA_PKCS}, privateKey, peer.Encrypt(kMessage)), kMessage);
  EXPECT_EQ(session->Decrypt({CKM_RSA_PKCS}, privateKey,
                             session->Encrypt({CKM_RSA_PKCS}, publicKey, kMessage)),
            kMessage);

  // The library's own verification agrees, and notices a changed byte. A PKCS#1 v1.5 signature
  // that does not decode is a general error, not an invalid signature.
  Bytes signature = session->Sign({CKM_SHA256_RSA_PKCS}, privateKey, kMessage);
  CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS};
  // The first pass checks the signature as it was made, and the second checks it with one bit
  // flipped. C_Verify ends the operation whatever it returns, so each pass needs its own Init.
  for (const CK_RV expected : {CKR_OK, CKR_GENERAL_ERROR}) {
    ASSERT_EQ(p11().C_VerifyInit(*session, &mechanism, publicKey), CKR_OK);
    EXPECT_EQ(
        p11().C_Verify(*session, In(kMessage), kMessage.size(), signature.data(), signature.size()),
        expected);
    signature[7] ^= 1;
  }
  // A mechanism without a multi-part form refuses an Update in the standard's words, and ends.
  CK_MECHANISM pkcs{CKM_RSA_PKCS};
  ASSERT_EQ(p11().C_VerifyInit(*session, &pkcs, publicKey), CKR_OK);
  EXPECT_EQ(p11().C_VerifyUpdate(*session, In(kMessage), kMessage.size()), CKR_GENERAL_ERROR);
  EXPECT_EQ(p11().C_VerifyFinal(*session, signature.data(), signature.size()),
            CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(Crypto, MultiPartSignaturesDigestsAndCiphersMatchOpenSsl) {
  const KeyPair rsa = GenerateRsa(*session);
  CK_MECHANISM sha256Rsa{CKM_SHA256_RSA_PKCS};
  ASSERT_EQ(p11().C_SignInit(*session, &sha256Rsa, rsa.privateKey), CKR_OK);
  // Parts of 10 bytes and of the rest. The result is verified against the digest of the whole
  // message, so the split must leave no trace.
  for (const ByteView part : {ByteView(kMessage).first(10), ByteView(kMessage).subspan(10)})
    ASSERT_EQ(p11().C_SignUpdate(*session, In(part), part.size()), CKR_OK);
  const Bytes signature =
      Collect([&](CK_BYTE* out, CK_ULONG* size) { return p11().C_SignFinal(*session, out, size); });
  EXPECT_TRUE(PublicRsa(*session, rsa.publicKey)
                  .Verifies(EVP_sha256(), DigestOf(EVP_sha256(), kMessage), signature));

  const struct {
    CK_MECHANISM_TYPE mechanism;
    const EVP_MD* hash;
  } digests[] = {{CKM_SHA256, EVP_sha256()}, {CKM_SHA512, EVP_sha512()}, {CKM_MD5, EVP_md5()}};
  for (const auto& [type, hash] : digests) {
    CK_MECHANISM mechanism{type};
    ASSERT_EQ(p11().C_DigestInit(*session, &mechanism), CKR_OK);
    // A cut after 5 bytes falls inside a hash block, so the unfinished block has to carry over to
    // the next call.
    ASSERT_EQ(p11().C_DigestUpdate(*session, In(kMessage), 5), CKR_OK);
    ASSERT_EQ(p11().C_DigestUpdate(*session, In(kMessage) + 5, kMessage.size() - 5), CKR_OK);
    EXPECT_EQ(Collect([&](CK_BYTE* out, CK_ULONG* size) {
                return p11().C_DigestFinal(*session, out, size);
              }),
              DigestOf(hash, kMessage));
    EXPECT_EQ(session->Digest({type}, kMessage), DigestOf(hash, kMessage));
  }

  const Bytes key = Hex("000102030405060708090A0B0C0D0E0F"),
              iv = Hex("F0E0D0C0B0A090807060504030201000");
  const CK_OBJECT_HANDLE aes = session->Create(SessionAesKey(key));
  // The mechanism only points to the IV, so iv must stay alive for each Init that uses it.
  // pParameter is not const, hence the cast.
  CK_MECHANISM cbc{CKM_AES_CBC_PAD, const_cast<uint8_t*>(iv.data()), iv.size()};
  const Bytes expected = OpenSslEncrypt(EVP_aes_128_cbc(), key, iv, kMessage);
  EXPECT_EQ(session->Encrypt(cbc, aes, kMessage), expected);
  ASSERT_EQ(p11().C_EncryptInit(*session, &cbc, aes), CKR_OK);
  Bytes out(64);
  // The first 20 bytes hold one whole block and 4 bytes over; the other 18 complete a second block
  // and leave 6, which padding fills up to a third, 48 bytes in all. How the three calls share
  // that output is not checked, only the joined result.
  CK_ULONG first = out.size();
  ASSERT_EQ(p11().C_EncryptUpdate(*session, In(kMessage), 20, out.data(), &first), CKR_OK);
  // Each size goes in as the room left and comes back as the bytes written, so the next call
  // continues where the output ended.
  CK_ULONG second = out.size() - first;
  ASSERT_EQ(p11().C_EncryptUpdate(*session, In(kMessage) + 20, kMessage.size() - 20,
                                  out.data() + first, &second),
            CKR_OK);
  CK_ULONG last = out.size() - first - second;
  ASSERT_EQ(p11().C_EncryptFinal(*session, out.data() + first + second, &last), CKR_OK);
  out.resize(first + second + last);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(session->Decrypt(cbc, aes, expected), kMessage);
}

TEST_F(Crypto, ATokenSecretKeyIsImportedAndCiphersOnTheCard) {
  const Bytes key = Hex("2B7E151628AED2A6ABF7158809CF4F3C"), iv(16, 0x11);
  // Turns the helper's extractable session key into a sensitive token key that may not leave the
  // card.
  const CK_OBJECT_HANDLE aes = session->Create(
      SessionAesKey(key).True({CKA_TOKEN, CKA_SENSITIVE}).Bool(CKA_EXTRACTABLE, false));
  EXPECT_EQ(ReadAttribute(*session, aes, CKA_VALUE).result, CKR_ATTRIBUTE_SENSITIVE);
  // Refusing the attribute is not enough: the value must also be absent from what the card gives
  // out without a PIN.
  EXPECT_FALSE(HoldsBytes(token.card().ReadableWithoutPin(), key));

  CK_MECHANISM cbc{CKM_AES_CBC, const_cast<uint8_t*>(iv.data()), iv.size()};
  // CKM_AES_CBC adds no padding, so the data is exactly two blocks, and the reference is made
  // without padding too.
  const Bytes block(32, 0x5A);
  const Bytes expected = OpenSslEncrypt(EVP_aes_128_cbc(), key, iv, block, false);
  // The import has already talked to the card. After clearing, the log can only hold what the
  // encryption sent, which shows that the card took part in it.
  token.card().ClearLog();
  EXPECT_EQ(session->Encrypt(cbc, aes, block), expected);
  EXPECT_FALSE(token.card().Log().empty());
  EXPECT_EQ(session->Decrypt(cbc, aes, expected), block);
}

TEST_F(Crypto, KeysAreWrappedAndUnwrappedAsOpenSslSeesThem) {
  const OpenSslKey peer = OpenSslKey::NewRsa(1024);
  const CK_OBJECT_HANDLE privateKey = session->Create(RsaPrivateKey(peer));
  const CK_OBJECT_HANDLE publicKey = session->Create(RsaPublicKey(peer));
  const Bytes value = Hex("00112233445566778899AABBCCDDEEFF");
  // CKA_EXTRACTABLE lets the test read the unwrapped value back and wrap the key again below.
  const Attributes unwrapped =
      Attributes(CKO_SECRET_KEY).ULong(CKA_KEY_TYPE, CKK_AES).True({CKA_ENCRYPT, CKA_EXTRACTABLE});
  CK_MECHANISM pkcs{CKM_RSA_PKCS};
  CK_OBJECT_HANDLE key;
  // Wrapping with this mechanism is plain RSA encryption of the key's bytes, so OpenSSL can
  // produce a wrapped key without any key object.
  Bytes wrapped = peer.Encrypt(value);
  ASSERT_EQ(p11().C_UnwrapKey(*session, &pkcs, privateKey, wrapped.data(), wrapped.size(),
                              unwrapped.Data(), unwrapped.Count(), &key),
            CKR_OK);
  EXPECT_EQ(session->Get(key, CKA_VALUE), value);

  CK_ULONG size = 0;
  // A null buffer asks for the size only: 1024 bits make 128 bytes.
  ASSERT_EQ(p11().C_WrapKey(*session, &pkcs, publicKey, key, nullptr, &size), CKR_OK);
  EXPECT_EQ(size, 128u);
  // One byte short, 127. The refusal must write 128 back into size, because the buffer is then
  // resized from it.
  wrapped.assign(size - 1, 0);
  size = wrapped.size();
  ASSERT_EQ(p11().C_WrapKey(*session, &pkcs, publicKey, key, wrapped.data(), &size),
            CKR_BUFFER_TOO_SMALL);
  wrapped.resize(size);
  ASSERT_EQ(p11().C_WrapKey(*session, &pkcs, publicKey, key, wrapped.data(), &size), CKR_OK);
  CK_OBJECT_HANDLE again;
  // The random padding rules out comparing wrapped bytes, so the check is that unwrapping gives
  // the first value again.
  ASSERT_EQ(p11().C_UnwrapKey(*session, &pkcs, privateKey, wrapped.data(), wrapped.size(),
                              unwrapped.Data(), unwrapped.Count(), &again),
            CKR_OK);
  EXPECT_EQ(session->Get(again, CKA_VALUE), value);
}

// A size query and a short buffer leave the operation active; the answer that fits ends it.
TEST_F(Crypto, ASizeQueryAndAShortBufferLeaveTheOperationActive) {
  const KeyPair rsa = GenerateRsa(*session);
  const CK_SESSION_HANDLE handle = *session;
  // The functions in the table refer to these by reference, so they have to outlive the loop.
  CK_MECHANISM pkcs{CKM_SHA1_RSA_PKCS}, encrypt{CKM_RSA_PKCS}, sha1{CKM_SHA_1};
  // Here init starts an operation and run is the call that yields its output, so one loop can take
  // signing, encryption and digesting through the same steps. size is the full output: 128 bytes
  // for RSA and 20 for SHA-1.
  const struct {
    const char* name;
    std::function<CK_RV()> init;
    std::function<CK_RV(CK_BYTE*, CK_ULONG*)> run;
    CK_ULONG size;
  } operations[] = {
      {"C_Sign", [&] { return p11().C_SignInit(handle, &pkcs, rsa.privateKey); },
       [&](CK_BYTE* out, CK_ULONG* size) {
         return p11().C_Sign(handle, In(kMessage), kMessage.size(), out, size);
       },
       128},
      {"C_Encrypt", [&] { return p11().C_EncryptInit(handle, &encrypt, rsa.publicKey); },
       [&](CK_BYTE* out, CK_ULONG* size) {
         return p11().C_Encrypt(handle, In(kMessage), kMessage.size(), out, size);
       },
       128},
      {"C_DigestFinal",
       [&] {
         // The data goes in during init, because run is the Final call, which takes none.
         const CK_RV result = p11().C_DigestInit(handle, &sha1);
         return result == CKR_OK ? p11().C_DigestUpdate(handle, In(kMessage), kMessage.size())
                                 : result;
       },
       [&](CK_BYTE* out, CK_ULONG* size) { return p11().C_DigestFinal(handle, out, size); }, 20},
  };
  for (const auto& [name, init, run, expectedSize] : operations) {
    SCOPED_TRACE(name);
    ASSERT_EQ(init(), CKR_OK);
    CK_ULONG size = 0;
    ASSERT_EQ(run(nullptr, &size), CKR_OK);
    EXPECT_EQ(size, expectedSize);
    // One byte too few, 127 or 19. The needed size must come back with the error, since the next
    // buffer is made from it.
    Bytes out(size - 1);
    size = out.size();
    ASSERT_EQ(run(out.data(), &size), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, expectedSize);
    out.resize(size);
    ASSERT_EQ(run(out.data(), &size), CKR_OK);
    // The buffer is large enough now, so this refusal shows that the successful call ended the
    // operation.
    EXPECT_EQ(run(out.data(), &size), CKR_OPERATION_NOT_INITIALIZED);
  }
  // The loop looked at codes and sizes only. This confirms that the session still makes a correct
  // signature after the refusals.
  Bytes signature;
  ASSERT_EQ(Sign(*session, CKM_SHA1_RSA_PKCS, rsa.privateKey, kMessage, signature), CKR_OK);
  EXPECT_TRUE(PublicRsa(*session, rsa.publicKey)
                  .Verifies(EVP_sha1(), DigestOf(EVP_sha1(), kMessage), signature));
}

TEST_F(Crypto, OperationsKeepTheirAdmissionRules) {
  const KeyPair rsa = GenerateRsa(*session);
  CK_MECHANISM encrypt{CKM_RSA_PKCS}, sha1{CKM_SHA_1}, md5{CKM_MD5}, des{CKM_DES_CBC};
  // No call below finishes this encryption. Decryption and a search are refused beside it, but a
  // digest is admitted.
  ASSERT_EQ(p11().C_EncryptInit(*session, &encrypt, rsa.publicKey), CKR_OK);
  EXPECT_EQ(p11().C_DecryptInit(*session, &encrypt, rsa.privateKey), CKR_OPERATION_ACTIVE);
  EXPECT_EQ(p11().C_FindObjectsInit(*session, nullptr, 0), CKR_OPERATION_ACTIVE);
  EXPECT_EQ(p11().C_DigestInit(*session, &sha1), CKR_OK);
  // A second digest Init is accepted although the first digest was not finished.
  EXPECT_EQ(p11().C_DigestInit(*session, &md5), CKR_OK);
  // The encryption is still unfinished, yet these three calls report the bad argument and not
  // CKR_OPERATION_ACTIVE. An RSA key offered to a DES mechanism counts as an invalid handle, and a
  // hash is not a mechanism for encryption.
  EXPECT_EQ(p11().C_EncryptInit(*session, &des, rsa.publicKey), CKR_KEY_HANDLE_INVALID);
  EXPECT_EQ(p11().C_EncryptInit(*session, &sha1, rsa.publicKey), CKR_MECHANISM_INVALID);
  EXPECT_EQ(p11().C_EncryptInit(*session, &encrypt, CK_INVALID_HANDLE), CKR_KEY_HANDLE_INVALID);
}

}  // namespace
}  // namespace zorv::test
