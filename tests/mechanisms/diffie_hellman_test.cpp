/*
 * Tests Diffie-Hellman key derivation and pair generation through the algorithm factory, against
 * published vectors and between generated pairs. Derive runs one derivation and returns either the
 * failing code or the bytes left in the new key, so a test can compare it with a code or with
 * bytes. The other helpers build the base keys and the templates that decide how much of the
 * secret is kept. The last two tests cover refused values, lengths and permissions.
 */
#include "tests/mechanisms/mechanism_test.h"

namespace zorv::test {
namespace {

class DiffieHellmanTest : public MechanismTest {
 protected:
  // An empty pair in the first group of RFC 5114.
  KeyPair Pair() const {
    // The group goes only on the public template, so generation has to copy it to the private key:
    // Derive is later given the private key alone.
    const KeyPair pair = EmptyPair(CKK_DH);
    pair.publicKey->SetAttribute(CKA_PRIME, vectors_[0]["P"]);
    pair.publicKey->SetAttribute(CKA_BASE, vectors_[0]["G"]);
    return pair;
  }

  static ObjPtr PrivateKey(const Vector& vector) {
    const ObjPtr key = EmptyPair(CKK_DH).privateKey;
    key->SetAttribute(CKA_PRIME, vector["P"]);
    key->SetAttribute(CKA_BASE, vector["G"]);
    key->SetAttribute(CKA_VALUE, vector["XstatIUT"]);
    return key;
  }

  static ObjPtr NewKey(CK_KEY_TYPE type, CK_ULONG length) {
    const ObjPtr key = SecretKey(type);
    key->SetAttributeULong(CKA_VALUE_LEN, length);
    return key;
  }

  Outcome Derive(const ObjPtr& baseKey, ByteView peer, const ObjPtr& newKey = SecretKey(CKK_AES)) {
    AlgFactory::AlgPtr alg;
    RETURN_IF_FAILED(
        factory().CreateDerive(Mechanism(CKM_DH_PKCS_DERIVE, peer), baseKey, newKey, alg));
    RETURN_IF_FAILED(alg->Execute());
    return ToBytes(newKey->Value(CKA_VALUE));
  }

  const std::vector<Vector> vectors_ = ReadVectors("asymmetric/DH/RFC5114.txt", "Z");
};

TEST_F(DiffieHellmanTest, KeysAreTheEndOfRfc5114sSecrets) {
  for (const Vector& vector : vectors_) {
    const Bytes secret = vector["Z"];
    const auto expectKey = [&](const ObjPtr& newKey, size_t length) {
      // A key takes the last bytes of the secret, not the first. From the 128-byte secret of the
      // first group an AES key is bytes 112 to 127.
      EXPECT_EQ(Derive(PrivateKey(vector), vector["YstatCAVS"], newKey),
                ToBytes(ByteView(secret).last(length)));
    };
    expectKey(NewKey(CKK_RC4, 128), 128);
    // From here on no CKA_VALUE_LEN is set, so each length is the default for the key type.
    expectKey(SecretKey(CKK_RC2), 5);
    expectKey(SecretKey(CKK_DES), 8);
    expectKey(SecretKey(CKK_DES3), 24);
    expectKey(SecretKey(CKK_AES), 16);
  }
}

TEST_F(DiffieHellmanTest, TwoGeneratedPairsAgree) {
  const KeyPair a = Pair(), b = Pair();
  // An absurd private length must not make generation fail or give a value longer than the
  // 128-byte prime.
  b.privateKey->SetAttributeULong(CKA_VALUE_BITS, 0x7FFFFFFF);
  for (const KeyPair& pair : {a, b}) {
    ASSERT_EQ(GeneratePair(CKM_DH_PKCS_KEY_PAIR_GEN, pair), CKR_OK);
    EXPECT_EQ(pair.publicKey->Value(CKA_VALUE).size(), 128u);
    EXPECT_LE(pair.privateKey->Value(CKA_VALUE).size(), 128u);
  }
  const Bytes key = Derive(a.privateKey, b.publicKey->Value(CKA_VALUE)).bytes;
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(Derive(b.privateKey, a.publicKey->Value(CKA_VALUE)), key);
  EXPECT_NE(Derive(a.privateKey, a.publicKey->Value(CKA_VALUE)).bytes, key);
}

TEST_F(DiffieHellmanTest, RefusesValuesThatMakeTheSecretKnown) {
  const Vector& vector = vectors_[0];
  Bytes primeMinusOne = vector["P"];
  --primeMinusOne.back();
  // Peers 0 and P give the secret 0, 1 gives 1, and P - 1 gives 1 or P - 1, whatever the private
  // value. The 129-byte peer is longer than the prime.
  for (const Bytes& peer : {Hex("00"), Hex("01"), primeMinusOne, vector["P"], Counting(129)}) {
    EXPECT_EQ(Derive(PrivateKey(vector), peer), CKR_MECHANISM_PARAM_INVALID);
  }
  const ObjPtr key = PrivateKey(vector);
  key->SetAttribute(CKA_VALUE, {});
  EXPECT_EQ(Derive(key, vector["YstatCAVS"]), kNotFound);
  key->SetAttribute(CKA_VALUE, Bytes(20));
  EXPECT_EQ(Derive(key, vector["YstatCAVS"]), CKR_GENERAL_ERROR);
}

TEST_F(DiffieHellmanTest, TheKeysAttributesRuleTheDerivation) {
  const ObjPtr baseKey = PrivateKey(vectors_[0]);
  const Bytes peer = vectors_[0]["YstatCAVS"];
  EXPECT_EQ(Derive(baseKey, peer, SecretKey(CKK_GENERIC_SECRET)), CKR_GENERAL_ERROR);
  EXPECT_EQ(Derive(baseKey, peer, NewKey(CKK_DES3, 16)), CKR_KEY_SIZE_RANGE);

  const ObjPtr key = SecretKey(CKK_AES);
  key->SetAttributeBool(CKA_SENSITIVE, true);
  key->SetAttributeBool(CKA_NEVER_EXTRACTABLE, true);
  // The derivation settles both history attributes itself: it overrides the template's claim of
  // CKA_NEVER_EXTRACTABLE, and it turns on CKA_ALWAYS_SENSITIVE, which this test never sets.
  EXPECT_EQ(Derive(baseKey, peer, key).result, CKR_OK);
  EXPECT_TRUE(key->IsTrue(CKA_ALWAYS_SENSITIVE));
  EXPECT_FALSE(key->IsTrue(CKA_NEVER_EXTRACTABLE));

  baseKey->SetAttributeBool(CKA_DERIVE, false);
  EXPECT_EQ(Derive(baseKey, peer), CKR_GENERAL_ERROR);
}

}  // namespace
}  // namespace zorv::test
