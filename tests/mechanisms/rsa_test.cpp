/*
 * Checks RSA signing, verification, encryption and decryption against published vectors and
 * against OpenSSL with the same key. The RsaTest cases run twice, with keys in software and on the
 * simulated card, and where the two report a failure differently, OnCard() picks the expected
 * code. The SoftRsaTest cases try incomplete or damaged keys and PSS in software alone. Results
 * without randomness are compared byte for byte, while randomly padded ciphertexts are checked by
 * decrypting them.
 */
#include <openssl/rsa.h>

#include "tests/mechanisms/rsa_keys.h"

namespace zorv::test {
namespace {

class RsaTest : public BothPlacesTest {
 protected:
  KeyPair PlacedPair(const KeyPair& pair) {
    return {Placed(pair.publicKey), Placed(pair.privateKey)};
  }

  // The card takes only the files' 1024-, 1536- and 2048-bit keys; a few cases of each will do.
  std::vector<Vector> Cases(const std::string& file, const std::string& keyField) {
    const std::vector<Vector> all = ReadVectors("asymmetric/RSA/" + file, keyField);
    std::vector<Vector> cases;
    for (size_t i = 0; i < all.size(); i += 10) {
      // The size is in bytes: 1024, 1536 and 2048 bits give 128, 192 and 256, all multiples of 64,
      // while a 1025-bit modulus takes 129 and is left out.
      if (!OnCard() || all[i]["Modulus"].size() % 64 == 0) cases.push_back(all[i]);
    }
    return cases;
  }

  const OpenSslRsa openssl_;
};

TEST_P(RsaTest, Pkcs1SignaturesMatchPublishedVectors) {
  for (const Vector& vector : Cases("pkcs1v15sign-vectors.txt", "Signature")) {
    const auto [publicKey, privateKey] = PlacedPair(RsaPair(vector));
    const Bytes message = vector["Message to be signed"], signature = vector["Signature"];
    EXPECT_EQ(Sign(CKM_SHA1_RSA_PKCS, privateKey, message), signature);
    EXPECT_EQ(Verify(CKM_SHA1_RSA_PKCS, publicKey, message, signature), CKR_OK);
  }
}

TEST_P(RsaTest, Pkcs1CiphertextsMatchPublishedVectors) {
  for (const Vector& vector : Cases("pkcs1v15crypt-vectors.txt", "Encryption")) {
    // Only decryption is compared, because encryption draws random padding and cannot repeat a
    // published ciphertext.
    EXPECT_EQ(Decrypt(CKM_RSA_PKCS, Placed(RsaPair(vector).privateKey), vector["Encryption"]),
              vector["Message"]);
  }
}

TEST_P(RsaTest, HashedSignaturesEqualOpenSsls) {
  const auto [publicKey, privateKey] = PlacedPair(Rsa2048());
  const Bytes message = Counting(1500);
  const std::pair<CK_MECHANISM_TYPE, const EVP_MD*> mechanisms[] = {
      {CKM_MD5_RSA_PKCS, EVP_md5()},       {CKM_SHA1_RSA_PKCS, EVP_sha1()},
      {CKM_SHA224_RSA_PKCS, EVP_sha224()}, {CKM_SHA256_RSA_PKCS, EVP_sha256()},
      {CKM_SHA384_RSA_PKCS, EVP_sha384()}, {CKM_SHA512_RSA_PKCS, EVP_sha512()}};
  for (const auto& [type, hash] : mechanisms) {
    SCOPED_TRACE(EVP_MD_get0_name(hash));
    const Bytes signature = openssl_.Sign(RSA_PKCS1_PADDING, hash, OpenSslDigest(hash, message));
    EXPECT_EQ(Sign(type, privateKey, message), signature);
    EXPECT_EQ(InPieces(*Create(&AlgFactory::CreateSign, type, privateKey), message), signature);
    EXPECT_EQ(VerifyInPieces(type, publicKey, message, signature), CKR_OK);
    // A wrong message under a signature of the right length reports a general error, not an
    // invalid signature. A signature of 255 bytes instead of 256 fails on its length.
    EXPECT_EQ(Verify(type, publicKey, Counting(1499), signature), CKR_GENERAL_ERROR);
    EXPECT_EQ(VerifyInPieces(type, publicKey, message, Counting(255)), CKR_SIGNATURE_LEN_RANGE);
  }

  // OpenSSL has no MD2. This is the DigestInfo of "abc", from RFC 8017 and RFC 1319.
  const Bytes info = Hex("3020300c06082a864886f70d020205000410 da853b0d3f88d99b30283a69e6ded6bb");
  // With no hash named, OpenSSL adds no DigestInfo of its own, so the 34 bytes of info are padded
  // as they stand.
  const Bytes signature = openssl_.Sign(RSA_PKCS1_PADDING, nullptr, info);
  EXPECT_EQ(Sign(CKM_MD2_RSA_PKCS, privateKey, AsBytes("abc")), signature);
  EXPECT_EQ(Verify(CKM_MD2_RSA_PKCS, publicKey, AsBytes("abc"), signature), CKR_OK);
}

TEST_P(RsaTest, ExecuteAfterUpdateSignsTheWholeMessage) {
  const ObjPtr key = Placed(Rsa2048().privateKey);
  const auto alg = Create(&AlgFactory::CreateSign, CKM_SHA256_RSA_PKCS, key);
  EXPECT_EQ(alg->Update(AsBytes("do not ")), CKR_OK);
  // InOneCall asks for the size first, so neither that query nor Execute may drop the part given
  // to Update. Comparing with bytes also demands CKR_OK, so two failures would not pass as equal.
  EXPECT_EQ(InOneCall(*alg, AsBytes("pay")),
            Sign(CKM_SHA256_RSA_PKCS, key, AsBytes("do not pay")).bytes);
}

TEST_P(RsaTest, UnhashedDataAreSignedVerifiedAndRecovered) {
  const auto [publicKey, privateKey] = PlacedPair(Rsa2048());
  // PKCS #1 padding takes at least 11 bytes, so a 256-byte block holds 256 - 11 = 245. One byte
  // more is refused, and so are empty data.
  const Bytes data = Counting(245);
  const Bytes signature = openssl_.Sign(RSA_PKCS1_PADDING, nullptr, data);
  EXPECT_EQ(Sign(CKM_RSA_PKCS, privateKey, data), signature);
  EXPECT_EQ(Sign(CKM_RSA_PKCS, privateKey, Counting(246)), CKR_DATA_LEN_RANGE);
  EXPECT_EQ(Sign(CKM_RSA_PKCS, privateKey, {}), CKR_DATA_LEN_RANGE);
  EXPECT_EQ(Verify(CKM_RSA_PKCS, publicKey, data, signature), CKR_OK);
  EXPECT_EQ(Verify(CKM_RSA_PKCS, publicKey, Counting(244), signature), CKR_GENERAL_ERROR);

  const auto recover = Create(&AlgFactory::CreateVerifyRecover, CKM_RSA_PKCS, publicKey);
  EXPECT_EQ(InOneCall(*recover, signature), data);
  // There is one FF where the padding needs at least eight. The four header bytes and 252 more
  // fill the block, and OpenSSL signs it raw, so the short padding reaches the reader.
  const Bytes barelyPadded = Concat({Hex("0001FF00"), Counting(252)});
  EXPECT_EQ(InOneCall(*recover, openssl_.Sign(RSA_NO_PADDING, nullptr, barelyPadded)),
            CKR_GENERAL_ERROR);
}

TEST_P(RsaTest, ALongMessageIsEncryptedInSeveralBlocks) {
  const auto [publicKey, privateKey] = PlacedPair(Rsa2048());
  // A block carries up to 245 bytes: 600 splits into 245, 245 and 110, and an empty message still
  // makes one block.
  for (const auto& [size, blocks] : {std::pair{0, 1u}, {245, 1}, {246, 2}, {600, 3}}) {
    const Bytes cipher = Encrypt(CKM_RSA_PKCS, publicKey, Counting(size)).bytes;
    ASSERT_EQ(cipher.size(), 256 * blocks);
    EXPECT_EQ(openssl_.Decrypt(RSA_PKCS1_PADDING, {&cipher[0], 256}),
              Counting(std::min(size, 245)));
    EXPECT_EQ(Decrypt(CKM_RSA_PKCS, privateKey, cipher), Counting(size));
    // Fresh random padding makes a second encryption of the same message differ.
    EXPECT_NE(Encrypt(CKM_RSA_PKCS, publicKey, Counting(size)).bytes, cipher);
  }
  EXPECT_EQ(Decrypt(CKM_RSA_PKCS, privateKey, Counting(511)), CKR_DATA_LEN_RANGE);
}

TEST_P(RsaTest, AFailedDecryptionHandsOutNothing) {
  const Bytes good = openssl_.Encrypt(RSA_PKCS1_PADDING, Counting(20));
  // Encrypted raw, the bytes 1, 2, 3 and so on decrypt to a block that starts with 01 02 instead
  // of 00 02, so unpadding fails.
  const Bytes bad = openssl_.Encrypt(RSA_NO_PADDING, Counting(256));
  const auto alg = Create(&AlgFactory::CreateDecrypt, CKM_RSA_PKCS, Placed(Rsa2048().privateKey));
  Bytes out(512);
  CK_ULONG size = out.size();
  EXPECT_EQ(alg->Execute(Concat({good, bad}), {out.data(), &size}),
            OnCard() ? CKR_ARGUMENTS_BAD : CKR_GENERAL_ERROR);
  // The first block decrypts to 20 good bytes, yet none of them may reach the buffer once the
  // second block fails. The buffer has room for both, so its size plays no part.
  EXPECT_EQ(out, Bytes(512));
}

TEST_P(RsaTest, RawRsaPadsOnTheLeftAndDropsLeadingZeros) {
  const auto [publicKey, privateKey] = PlacedPair(Rsa2048());
  const Bytes data = Hex("00 112233"), block = PadLeft(data, 256);
  const Bytes cipher = openssl_.Encrypt(RSA_NO_PADDING, block);
  EXPECT_EQ(Encrypt(CKM_RSA_X_509, publicKey, data), cipher);
  // Raw RSA cannot tell padding from data that begin with zeros, so the data's own leading 00 is
  // lost as well.
  EXPECT_EQ(Decrypt(CKM_RSA_X_509, privateKey, cipher), Hex("112233"));

  const Bytes signature = openssl_.Sign(RSA_NO_PADDING, nullptr, block);
  EXPECT_EQ(Sign(CKM_RSA_X_509, privateKey, data), signature);
  EXPECT_EQ(Verify(CKM_RSA_X_509, publicKey, data, signature), CKR_OK);
  // The signature gives back three bytes. Three wrong ones make it invalid and two are a wrong
  // length, while the four of data, led by a zero, passed above.
  EXPECT_EQ(Verify(CKM_RSA_X_509, publicKey, Hex("112234"), signature), CKR_SIGNATURE_INVALID);
  EXPECT_EQ(Verify(CKM_RSA_X_509, publicKey, Hex("2233"), signature), CKR_DATA_LEN_RANGE);

  // RSA takes numbers below the modulus, so the modulus itself is the smallest that must be
  // refused. Encryption reports this alike in both places, but with a private key the card gives a
  // device error.
  const ByteView modulus = publicKey->Value(CKA_MODULUS);
  EXPECT_EQ(Encrypt(CKM_RSA_X_509, publicKey, modulus), CKR_DATA_INVALID);
  EXPECT_EQ(Sign(CKM_RSA_X_509, privateKey, modulus),
            OnCard() ? CKR_DEVICE_ERROR : CKR_DATA_INVALID);
  EXPECT_EQ(Decrypt(CKM_RSA_X_509, privateKey, modulus),
            OnCard() ? CKR_DEVICE_ERROR : CKR_ENCRYPTED_DATA_INVALID);
}

TEST_P(RsaTest, X931SignsTheBlockThatOpenSslPads) {
  const auto [publicKey, privateKey] = PlacedPair(Rsa2048());
  const Bytes message = Counting(70);
  // The block holds the SHA-1 digest and a byte 33 that names the hash. CKM_RSA_X9_31 is given
  // these 21 bytes, while CKM_SHA1_RSA_X9_31 is given the message and makes them itself.
  const Bytes data = Concat({OpenSslDigest(EVP_sha1(), message), Hex("33")});
  Bytes block(256);
  ASSERT_EQ(RSA_padding_add_X931(block.data(), block.size(), data.data(), data.size()), 1);
  const Bytes signature = openssl_.Sign(RSA_NO_PADDING, nullptr, block);

  for (const auto& [type, in] : {std::pair{CKM_RSA_X9_31, data}, {CKM_SHA1_RSA_X9_31, message}}) {
    EXPECT_EQ(Sign(type, privateKey, in), signature);
    EXPECT_EQ(Verify(type, publicKey, in, signature), CKR_OK);
    EXPECT_EQ(Verify(type, publicKey, Counting(21), signature), CKR_SIGNATURE_INVALID);
  }
  // The format needs at least a first and a last byte of its own, which leaves 256 - 2 = 254 for
  // the data.
  EXPECT_EQ(Sign(CKM_RSA_X9_31, privateKey, Counting(254)).result, CKR_OK);
  EXPECT_EQ(Sign(CKM_RSA_X9_31, privateKey, Counting(255)), CKR_DATA_LEN_RANGE);
  EXPECT_EQ(Sign(CKM_SHA1_RSA_X9_31, privateKey, {}), CKR_ARGUMENTS_BAD);
}

TEST_P(RsaTest, OpenSslDecryptsOaep) {
  const ObjPtr key = Placed(Rsa2048().publicKey);
  const Bytes label = Counting(512);
  for (const auto& [type, hash] : {std::pair{CKM_SHA_1, EVP_sha1()}, {CKM_SHA512, EVP_sha512()}}) {
    // OAEP spends two digests and two bytes, which leaves 214 bytes with SHA-1 and 126 with
    // SHA-512.
    const size_t room = 256 - 2 * EVP_MD_get_size(hash) - 2;
    const Bytes cipher = Encrypt(Oaep(type, label), key, Counting(room)).bytes;
    EXPECT_EQ(openssl_.Decrypt(RSA_PKCS1_OAEP_PADDING, cipher, hash, label), Counting(room));
    EXPECT_EQ(Encrypt(Oaep(type), key, Counting(room + 1)), CKR_DATA_LEN_RANGE);
  }
  EXPECT_EQ(Encrypt(Oaep(CKM_MD5), key, {}), CKR_MECHANISM_INVALID);
  // A label of 512 bytes passed above, and 513 are refused. The temporary label lives until the
  // end of the statement, long enough for the borrowed pointer.
  EXPECT_EQ(Encrypt(Oaep(CKM_SHA_1, Counting(513)), key, {}), CKR_MECHANISM_INVALID);
}

RUN_IN_BOTH_PLACES(RsaTest);

using SoftRsaTest = MechanismTest;

TEST_F(SoftRsaTest, APrivateKeyNeedsEveryComponentButThePublicExponent) {
  const Bytes signature = Sign(CKM_RSA_PKCS, Rsa2048().privateKey, Counting(9)).bytes;
  const std::pair<CK_ATTRIBUTE_TYPE, Outcome> cases[] = {
      {CKA_PUBLIC_EXPONENT, signature}, {CKA_MODULUS, kNotFound}, {CKA_COEFFICIENT, kNotFound}};
  for (const auto& [missing, outcome] : cases) {
    const ObjPtr key = Rsa2048().privateKey;
    // An empty value counts as missing. The key is made anew in each turn, so one component is
    // missing at a time.
    key->SetAttribute(missing, {});
    EXPECT_EQ(Sign(CKM_RSA_PKCS, key, Counting(9)), outcome) << missing;
  }
}

TEST_F(SoftRsaTest, UnusableKeysNeverSign) {
  const auto [publicKey, privateKey] = Rsa2048();
  // A signature with one wrong half would give the primes away.
  privateKey->SetAttribute(CKA_EXPONENT_1, Counting(128));
  EXPECT_EQ(Sign(CKM_RSA_PKCS, privateKey, Counting(9)), CKR_GENERAL_ERROR);
  EXPECT_EQ(Sign(CKM_RSA_PKCS, publicKey, Counting(9)), CKR_GENERAL_ERROR);

  for (const ObjPtr& key : {publicKey, privateKey}) {
    // After 49 zeros come 15 bytes, a number of only 113 bits. The private key still has its wrong
    // exponent, so the size error must win over the general error seen above.
    key->SetAttribute(CKA_MODULUS, PadLeft(Counting(15), 64));
  }
  EXPECT_EQ(Sign(CKM_RSA_PKCS, privateKey, Counting(1)), CKR_KEY_SIZE_RANGE);
  EXPECT_EQ(Encrypt(CKM_RSA_PKCS, publicKey, Counting(1)), CKR_KEY_SIZE_RANGE);
}

// The file's moduli have 1024 to 1031 bits, which covers every way the first byte is masked.
TEST_F(SoftRsaTest, PssVerifiesPublishedVectors) {
  const auto vectors = ReadVectors("asymmetric/RSA/pkcs-1v2-1d2-vec/pss-vect.txt", "Signature");
  for (const Vector& vector : vectors) {
    const ObjPtr key = RsaPair(vector).publicKey;
    const Bytes message = vector["Message to be signed"], signature = vector["Signature"];
    const auto verify = [&](CK_ULONG saltLength, ByteView data) {
      return VerifyInPieces(Pss(CKM_SHA1_RSA_PKCS_PSS, CKM_SHA_1, saltLength), key, data,
                            signature);
    };
    EXPECT_EQ(verify(20, message), CKR_OK);
    // These signatures carry a 20-byte salt. A given length of 0 verifies them too, while 19 is
    // taken at its word and fails.
    EXPECT_EQ(verify(0, message), CKR_OK);
    EXPECT_EQ(verify(19, message), CKR_SIGNATURE_INVALID);
    EXPECT_EQ(verify(20, Counting(9)), CKR_SIGNATURE_INVALID);
  }
}

TEST_F(SoftRsaTest, PssParametersMustNameTheMechanismsHash) {
  const ObjPtr key = Rsa2048().publicKey;
  const Bytes otherMask = ToBytes(BytesOf(CK_RSA_PKCS_PSS_PARAMS{CKM_SHA_1, CKG_MGF1_SHA256, 20}));
  const std::pair<Mechanism, CK_RV> cases[] = {
      {CKM_SHA256_RSA_PKCS_PSS, CKR_MECHANISM_INVALID},
      {Pss(CKM_SHA256_RSA_PKCS_PSS, CKM_SHA_1, 20), CKR_MECHANISM_INVALID},
      {{CKM_SHA1_RSA_PKCS_PSS, otherMask}, CKR_MECHANISM_INVALID},
      {{CKM_RSA_PKCS_PSS, otherMask}, CKR_MECHANISM_INVALID},
      {Pss(CKM_RSA_PKCS_PSS, CKM_SHA_1, 20), CKR_ARGUMENTS_BAD},
      {Pss(CKM_RSA_PKCS_PSS, CKM_SHA256, 20), CKR_SIGNATURE_INVALID}};
  for (const auto& [mechanism, result] : cases) {
    // The 32 bytes of data suit SHA-256 but not SHA-1 with its 20, hence CKR_ARGUMENTS_BAD. In the
    // last case the parameters and the length are right, so the check gets as far as the
    // signature.
    EXPECT_EQ(Verify(mechanism, key, Counting(32), Counting(256)), result) << mechanism.type;
  }
}

}  // namespace
}  // namespace zorv::test
