/*
 * Tests ECDSA signing, verification and pair generation on P-256 and P-192, with OpenSSL as an
 * independent judge. The helpers build key pairs from published vectors or as empty templates;
 * signatures are then made in several ways and checked by both OpenSslVerifies and the module.
 * EcdsaTest runs in software and on a card, whose limits differ, while SoftEcdsaTest covers NIST's
 * verification vectors and malformed input in software only.
 */
#include <openssl/ec.h>

#include "tests/mechanisms/rsa_keys.h"
#include "tokmod/core/objects/ec_params.h"

namespace zorv::test {
namespace {

// The module keeps a point as X then Y with no leading 04 byte. Padding each coordinate to the
// field size keeps the split in the middle when one starts with zeros.
Bytes PointOf(const Vector& vector, size_t size) {
  return Concat({PadLeft(vector["Qx"], size), PadLeft(vector["Qy"], size)});
}

KeyPair EcPair(ByteView params, ByteView point = {}, ByteView value = {}) {
  const KeyPair pair = EmptyPair(CKK_EC);
  pair.publicKey->SetAttribute(CKA_EC_PARAMS, params);
  pair.publicKey->SetAttribute(CKA_EC_POINT, point);
  pair.privateKey->SetAttribute(CKA_EC_PARAMS, params);
  pair.privateKey->SetAttribute(CKA_VALUE, value);
  return pair;
}

KeyPair NistP256Pair() {
  const auto vectors = ReadVectors("asymmetric/ECDSA/FIPS_186-3/SigGen.txt", "d");
  const Vector& vector = *std::ranges::find(vectors, "P-256,SHA-256", &Vector::section);
  return EcPair(kP256Params, PointOf(vector, 32), vector["d"]);
}

bool OpenSslVerifies(const IObj& publicKey, ByteView digest, ByteView signature) {
  const Bytes point = Concat({Hex("04"), publicKey.Value(CKA_EC_POINT)});
  // The 04 byte makes the length odd and the division drops it: 65 / 2 is 32 for P-256, 49 / 2 is
  // 24 for P-192.
  const size_t size = point.size() / 2;
  // This also catches the empty bytes of a failed signing before signature[0] is touched.
  if (signature.size() != 2 * size) return false;
  const UniqueResource<EC_KEY*, EC_KEY_free> key(
      EC_KEY_new_by_curve_name(size == 32 ? NID_X9_62_prime256v1 : NID_X9_62_prime192v1));
  const UniqueResource<ECDSA_SIG*, ECDSA_SIG_free> parsed(ECDSA_SIG_new());
  // ECDSA_SIG_set0 takes over both numbers, so only the ECDSA_SIG is freed here.
  ECDSA_SIG_set0(parsed.Get(), BN_bin2bn(&signature[0], size, nullptr),
                 BN_bin2bn(&signature[size], size, nullptr));
  return EC_KEY_oct2key(key.Get(), point.data(), point.size(), nullptr) == 1 &&
         ECDSA_do_verify(digest.data(), digest.size(), parsed.Get(), key.Get()) == 1;
}

class EcdsaTest : public BothPlacesTest {
 protected:
  void ExpectSignaturesVerify(const KeyPair& pair) {
    const auto& [publicKey, privateKey] = pair;
    // At 1200 bytes the message outlasts the whole table of piece sizes, which adds up to 1104, so
    // the 1000-byte piece is used too.
    const Bytes message = Counting(1200), digest = OpenSslDigest(EVP_sha1(), message);
    const auto inPieces = Create(&AlgFactory::CreateSign, CKM_ECDSA_SHA1, privateKey);
    for (const Outcome& made : {Sign(CKM_ECDSA, privateKey, digest), InPieces(*inPieces, message),
                                Sign(CKM_ECDSA_SHA1, privateKey, message)}) {
      EXPECT_TRUE(OpenSslVerifies(*publicKey, digest, made.bytes)) << made.result;
      EXPECT_EQ(VerifyInPieces(CKM_ECDSA_SHA1, publicKey, message, made.bytes), CKR_OK);
    }
  }
};

TEST_P(EcdsaTest, OpenSslVerifiesSignaturesOfAGivenKey) {
  const auto [publicKey, privateKey] = NistP256Pair();
  // Placed changes the object it is given, so in a card run privateKey below is the card's key
  // too.
  ExpectSignaturesVerify({Placed(publicKey), Placed(privateKey)});

  // Software takes only 20 bytes, the card also 32, in two commands.
  if (OnCard()) card().ClearLog();
  const Outcome longer = Sign(CKM_ECDSA, privateKey, Counting(32));
  if (OnCard()) {
    EXPECT_EQ(card().Log().size(), 2u);
  }
  EXPECT_EQ(longer.result, OnCard() ? CKR_OK : CKR_DATA_LEN_RANGE);
  EXPECT_EQ(OpenSslVerifies(*publicKey, Counting(32), longer.bytes), OnCard());
  // A length of 28 is within the card's limit of 32 but is not one it signs, hence a device error
  // and not a length error; 33 is refused by length in both places.
  EXPECT_EQ(Sign(CKM_ECDSA, privateKey, Counting(28)),
            OnCard() ? CKR_DEVICE_ERROR : CKR_DATA_LEN_RANGE);
  EXPECT_EQ(Sign(CKM_ECDSA, privateKey, Counting(33)), CKR_DATA_LEN_RANGE);
}

TEST_P(EcdsaTest, GeneratedPairsSignAndTheCardRefusesP192) {
  const KeyPair p256 = Templates(EcPair(kP256Params));
  ASSERT_EQ(GeneratePair(CKM_EC_KEY_PAIR_GEN, p256), CKR_OK);
  ExpectSignaturesVerify(p256);

  const KeyPair p192 = Templates(EcPair(kP192Params));
  if (OnCard()) {
    card().ClearLog();
    EXPECT_EQ(GeneratePair(CKM_EC_KEY_PAIR_GEN, p192), CKR_ARGUMENTS_BAD);
    p192.privateKey->SetAttribute(CKA_VALUE, Counting(24));
    EXPECT_EQ(Import(p192.privateKey), CKR_ARGUMENTS_BAD);
    // An empty log shows that both refusals come before any command is sent. Import can send
    // deletions for keys that have gone, but this test has imported none.
    EXPECT_EQ(card().Log().size(), 0u);
  } else {
    ASSERT_EQ(GeneratePair(CKM_EC_KEY_PAIR_GEN, p192), CKR_OK);
    ExpectSignaturesVerify(p192);
  }
}

RUN_IN_BOTH_PLACES(EcdsaTest);

using SoftEcdsaTest = MechanismTest;

TEST_F(SoftEcdsaTest, VerificationAgreesWithNistVectors) {
  int checked = 0;
  for (const Vector& vector : ReadVectors("asymmetric/ECDSA/FIPS_186-3/SigVer.rsp", "Result")) {
    const bool p256 = vector.section.starts_with("P-256");
    const bool sha1 = vector.section.ends_with("SHA-1");
    if (!(p256 || vector.section.starts_with("P-192"))) continue;
    if (!(sha1 || vector.section.ends_with("SHA-256"))) continue;

    const size_t size = p256 ? 32 : 24;
    const ObjPtr key = EcPair(p256 ? kP256Params : kP192Params, PointOf(vector, size)).publicKey;
    const Bytes signature = Concat({PadLeft(vector["R"], size), PadLeft(vector["S"], size)});
    const Bytes data = sha1 ? vector["Msg"] : OpenSslDigest(EVP_sha256(), vector["Msg"]);
    EXPECT_EQ(Verify(sha1 ? CKM_ECDSA_SHA1 : CKM_ECDSA, key, data, signature),
              vector.fields.at("Result").starts_with('P') ? CKR_OK : CKR_SIGNATURE_INVALID)
        << vector.section << ' ' << vector.fields.at("R");
    ++checked;
  }
  // Four sections pass the filters, with 15 vectors each; the count catches a filter that silently
  // skips some.
  EXPECT_EQ(checked, 60);
}

TEST_F(SoftEcdsaTest, RefusesMalformedKeysAndSignatures) {
  const auto [publicKey, privateKey] = NistP256Pair();
  const Bytes digest = Counting(20), signature = Sign(CKM_ECDSA, privateKey, digest).bytes;
  EXPECT_EQ(Verify(CKM_ECDSA, publicKey, digest, Concat({signature, Hex("00")})),
            CKR_SIGNATURE_LEN_RANGE);

  const ByteView point = publicKey->Value(CKA_EC_POINT);
  for (const Bytes& wrong : {Concat({Hex("04"), point}), Counting(64), Bytes(64)}) {
    EXPECT_EQ(Verify(CKM_ECDSA, EcPair(kP256Params, wrong).publicKey, digest, signature),
              CKR_GENERAL_ERROR);
  }
  // A private value must lie between 1 and the group order less one; 32 bytes of 0xFF are above
  // the order.
  for (const Bytes& wrong : {Bytes(), Bytes(32), Bytes(32, 0xFF)}) {
    EXPECT_EQ(Sign(CKM_ECDSA, EcPair(kP256Params, {}, wrong).privateKey, digest),
              CKR_GENERAL_ERROR);
  }
  const Bytes p384 = Hex("06052B81040022");
  EXPECT_EQ(Sign(CKM_ECDSA, EcPair(p384, {}, Counting(48)).privateKey, digest), CKR_ARGUMENTS_BAD);
}

}  // namespace
}  // namespace zorv::test
