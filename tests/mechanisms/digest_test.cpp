/*
 * Checks digests and HMACs against published vectors, once in software and once with a card.
 * Digest builds a fresh algorithm for each use, and ExpectDigest sends a message through one whole
 * and through another in uneven pieces, so both routes must give the same bytes. The HMAC tests go
 * through Sign and Verify instead and need a key object, which Placed imports when the run has a
 * card.
 */
#include "tests/mechanisms/mechanism_test.h"

namespace zorv::test {
namespace {

class DigestTest : public BothPlacesTest {
 protected:
  // Throws instead of returning null, so callers can dereference the result at once.
  AlgFactory::MultiPartPtr Digest(CK_MECHANISM_TYPE type) {
    AlgFactory::MultiPartPtr alg;
    if (factory().CreateDigest(Mechanism(type), alg) != CKR_OK) throw std::runtime_error("refused");
    return alg;
  }

  void ExpectDigest(CK_MECHANISM_TYPE type, ByteView message, const Bytes& digest) {
    SCOPED_TRACE(testing::Message() << "mechanism " << type << ", size " << message.size());
    EXPECT_EQ(InOneCall(*Digest(type), message), digest);
    EXPECT_EQ(InPieces(*Digest(type), message), digest);
  }

  void ExpectVectors(CK_MECHANISM_TYPE type, const std::string& file, size_t step) {
    const std::vector<Vector> vectors = ReadVectors("hashes/" + file, "MD");
    for (size_t i = 0; i < vectors.size(); i += step) {
      const Vector& vector = vectors[i];
      // NIST's files write an empty message as Len 0 with a filler byte in Msg, so Msg alone would
      // hash one byte too many. Each entry therefore needs a Len field.
      ExpectDigest(type, vector.fields.at("Len") == "0" ? Bytes() : vector["Msg"], vector["MD"]);
    }
  }
};

TEST_P(DigestTest, MatchesPublishedVectors) {
  const std::pair<CK_MECHANISM_TYPE, std::string> hashes[] = {
      {CKM_SHA_1, "SHA1/SHA1"},           {CKM_SHA224, "SHA2/SHA224"},
      {CKM_SHA256, "SHA2/SHA256"},        {CKM_SHA384, "SHA2/SHA384"},
      {CKM_SHA512, "SHA2/SHA512"},        {CKM_SHA512_224, "SHA2/SHA512_224"},
      {CKM_SHA512_256, "SHA2/SHA512_256"}};
  for (const auto& [type, name] : hashes) {
    ExpectVectors(type, name + "ShortMsg.rsp", OnCard() ? 8 : 1);
    ExpectVectors(type, name + "LongMsg.rsp", 8);
  }
  ExpectVectors(CKM_MD5, "MD5/rfc-1321.txt", 1);
  // RFC 1319, appendix A.5.
  ExpectDigest(CKM_MD2, {}, Hex("8350e5a3e24c153df2275c9f80692773"));
  ExpectDigest(CKM_MD2, AsBytes("abcdefghijklmnopqrstuvwxyz"),
               Hex("4e8ddff3650292ab5a4108c3aa47940b"));
}

TEST_P(DigestTest, ExecuteDiscardsEarlierUpdates) {
  const auto alg = Digest(CKM_SHA_1);
  EXPECT_EQ(alg->Update(Counting(100)), CKR_OK);
  // Only "abc" may count: the 100 bytes are dropped, and the size query that InOneCall makes first
  // must not consume anything either.
  EXPECT_EQ(InOneCall(*alg, AsBytes("abc")), Hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

TEST_P(DigestTest, HmacMatchesPublishedVectors) {
  const std::pair<CK_MECHANISM_TYPE, std::string> macs[] = {
      {CKM_MD5_HMAC, "2202-md5"},       {CKM_SHA_1_HMAC, "2202-sha1"},
      {CKM_SHA224_HMAC, "4231-sha224"}, {CKM_SHA256_HMAC, "4231-sha256"},
      {CKM_SHA384_HMAC, "4231-sha384"}, {CKM_SHA512_HMAC, "4231-sha512"}};
  for (const auto& [type, name] : macs) {
    for (const Vector& vector : ReadVectors("HMAC/rfc-" + name + ".txt", "MD")) {
      const ObjPtr key = Placed(SecretKey(CKK_GENERIC_SECRET, vector["Key"]));
      Bytes mac = vector["MD"];
      EXPECT_EQ(Sign(type, key, vector["Msg"]), mac) << name;
      EXPECT_EQ(Verify(type, key, vector["Msg"], mac), CKR_OK);
      mac.back() ^= 1;
      EXPECT_EQ(Verify(type, key, vector["Msg"], mac), CKR_GENERAL_ERROR);
      // What is left is a correct prefix of the MAC, as the altered byte is gone, and it must fail
      // on length alone.
      mac.pop_back();
      EXPECT_EQ(Verify(type, key, vector["Msg"], mac), CKR_SIGNATURE_LEN_RANGE);
    }
  }
}

TEST_P(DigestTest, HmacMd2PadsItsKeyTo64Bytes) {
  const Bytes key = Counting(20), message = Counting(30);
  const auto padded = [&](uint8_t mask, ByteView text) {
    // MD2 works on 16-byte blocks, but the HMAC pads are 64 bytes. The 20-byte key changes only
    // the first 20, so the inner pad starts with 0x36 ^ 1 = 0x37 and its last 44 bytes stay 0x36.
    Bytes pad(64, mask);
    for (size_t i = 0; i < key.size(); ++i) pad[i] ^= key[i];
    return InOneCall(*Digest(CKM_MD2), Concat({pad, text})).bytes;
  };
  const Bytes mac = padded(0x5C, padded(0x36, message));
  const ObjPtr secret = SecretKey(CKK_GENERIC_SECRET, key);
  EXPECT_EQ(Sign(CKM_MD2_HMAC, secret, message), mac);
  EXPECT_EQ(Verify(CKM_MD2_HMAC, secret, message, mac), CKR_OK);
}

TEST_P(DigestTest, HmacHasOnePartAndNeedsTheKeysValue) {
  const ObjPtr key = Placed(SecretKey(CKK_AES, Counting(16)));
  const auto alg = Create(&AlgFactory::CreateSign, CKM_SHA_1_HMAC, key);
  EXPECT_EQ(alg->Update(Counting(1)), kNotSupported);
  EXPECT_EQ(InOneCall(*alg, Counting(1)).bytes.size(), 20u);
  // Clearing the value after a successful call shows that the key is read again at Execute, not
  // copied when the algorithm is made.
  key->SetAttribute(CKA_VALUE, {});
  EXPECT_EQ(InOneCall(*alg, Counting(1)), kNotFound);
}

RUN_IN_BOTH_PLACES(DigestTest);

}  // namespace
}  // namespace zorv::test
