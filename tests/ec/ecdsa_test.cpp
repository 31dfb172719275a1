/*
 * Checks the library's EC keys, ECDSA and ECDH against NIST's vector files, OpenSSL and a fixed
 * agreement vector. ForEachVector hands each matching case a new key, and Pair joins two numbers
 * into the fixed-width form that the library takes for points and signatures. The last tests look
 * at what has to be refused: values out of range, wrong lengths, a missing public key and a point
 * off the curve.
 */
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "base/unique_resource.h"
#include "tests/ec/openssl_numbers.h"
#include "tests/support/environment.h"
#include "tests/support/vectors.h"
#include "tokmod/mechanisms/ec/ec_key.h"

namespace zorv::tokmod {
namespace {

using test::Hex;
using test::Vector;

// The ids also go to EC_KEY_new_by_curve_name, so they have to be OpenSSL's own curve numbers.
const std::map<std::string, int> kCurves = {{"P-192", kEcCurveP192}, {"P-256", kEcCurveP256}};

// Calls `check` with an empty key for each of a NIST file's cases on our two curves.
void ForEachVector(const std::string& file, auto check) {
  int count = 0;
  for (const Vector& vector : test::ReadVectors("asymmetric/ECDSA/FIPS_186-3/" + file, "Qx")) {
    // A section reads like "P-256,SHA-224": characters 0 to 4 name the curve, and from 6 on the
    // digest.
    const auto curve = kCurves.find(vector.section.substr(0, 5));
    if (curve == kCurves.end()) continue;
    SCOPED_TRACE(vector.fields.at("Qx"));
    check(vector, EcKeyNew(curve->second).value());
    ++count;
  }
  // Without this, a file whose sections match no curve would pass with nothing checked.
  EXPECT_GE(count, 20);
}

// Pads to the field length, which also suits R and S here, because the orders of P-192 and P-256
// are as long as their fields: 24 and 32 bytes.
Bytes Pair(const EcKey& key, const Bytes& first, const Bytes& second) {
  const size_t length = EcFieldLength(key.group);
  return Concat({PadLeft(first, length), PadLeft(second, length)});
}

// Only the first letter is the verdict; a reason may follow it.
bool Passes(const Vector& vector) { return vector.fields.at("Result").starts_with("P"); }

TEST(Ecdsa, NistPublicKeysAndSignaturesGetTheirVerdicts) {
  ForEachVector("PKV.rsp", [](const Vector& vector, EcKey key) {
    EXPECT_EQ(EcKeySetPublic(key, Pair(key, vector["Qx"], vector["Qy"])), Passes(vector));
  });
  ForEachVector("SigVer.rsp", [](const Vector& vector, EcKey key) {
    const Bytes message = vector["Msg"];
    Bytes digest(EVP_MAX_MD_SIZE);
    size_t size;
    ASSERT_TRUE(EVP_Q_digest(nullptr, vector.section.substr(6).c_str(), nullptr, message.data(),
                             message.size(), digest.data(), &size));
    // A failed ASSERT leaves only this lambda, so the remaining vectors still run.
    ASSERT_TRUE(EcKeySetPublic(key, Pair(key, vector["Qx"], vector["Qy"])));
    EXPECT_EQ(EcdsaVerifyRS({digest.data(), size}, Pair(key, vector["R"], vector["S"]), key),
              Passes(vector));
  });
}

TEST(Ecdsa, NistPrivateValuesGiveTheirPublicKeys) {
  // This file names the method, not the curve, in a case's own section line.
  int count = 0;
  for (const Vector& vector : test::ReadVectors("asymmetric/ECDSA/FIPS_186-3/KeyPair.rsp", "d")) {
    // Counted before the skip, so that skipped cases keep the position right: case 9 gives 0, case
    // 10 gives 1 and case 20 gives 2, which is P-256.
    const int index = count++ / 10;  // ten cases each of P-192, P-224, P-256 and so on
    if (index != 0 && index != 2) continue;
    EcKey key = EcKeyNew(index == 0 ? kEcCurveP192 : kEcCurveP256).value();
    ASSERT_TRUE(EcKeyGenerate(key, vector["d"]));
    EXPECT_EQ(EcKeyGetPublic(key), Pair(key, vector["Qx"], vector["Qy"]));
  }
  EXPECT_GE(count, 30);
}

TEST(Ecdsa, SignaturesPassBetweenUsAndOpenSsl) {
  using Signature = UniqueResource<ECDSA_SIG*, ECDSA_SIG_free>;
  const Bytes digest(32, 0xF5);  // longer than the order of P-192
  for (const auto& [name, id] : kCurves) {
    EcKey key = EcKeyNew(id).value();
    ASSERT_TRUE(EcKeyGenerate(key));
    const UniqueResource<EC_KEY*, EC_KEY_free> theirKey(EC_KEY_new_by_curve_name(id));
    EC_KEY_set_private_key(theirKey.Get(), Bn(*key.privateValue));
    ASSERT_TRUE(EC_KEY_set_public_key_affine_coordinates(theirKey.Get(), Bn(key.publicKey->X),
                                                         Bn(key.publicKey->Y)));
    const size_t length = EcOrderLength(key.group);

    const Bytes ours = EcdsaSignRS(digest, key).value();
    // Each signature needs a fresh random nonce, so the same digest must not give the same
    // signature twice.
    EXPECT_NE(ours, EcdsaSignRS(digest, key));
    const Signature converted(ECDSA_SIG_new());
    // set0 takes ownership of both numbers, which are then freed with the signature.
    ECDSA_SIG_set0(converted.Get(), BN_bin2bn(ours.data(), length, nullptr),
                   BN_bin2bn(ours.data() + length, length, nullptr));
    // The answer is 1 for valid, 0 for invalid and -1 for an error, so it is compared with 1 and
    // not taken as a truth value.
    EXPECT_EQ(ECDSA_do_verify(digest.data(), digest.size(), converted.Get(), theirKey.Get()), 1);

    const Signature theirs(ECDSA_do_sign(digest.data(), digest.size(), theirKey.Get()));
    EXPECT_TRUE(
        EcdsaVerifyRS(digest,
                      Concat({EcBnToBin(FromOpenSsl(ECDSA_SIG_get0_r(theirs.Get())), length),
                              EcBnToBin(FromOpenSsl(ECDSA_SIG_get0_s(theirs.Get())), length)}),
                      key));
  }
}

TEST(Ecdsa, ValuesOutsideTheirRangeAreRefused) {
  // The order of secp521r1 leaves room in its bytes for s + n.
  EcKey key = EcKeyNew(716).value();
  const Bytes digest(20, 1);
  // A private value has to lie between 1 and n - 1; both neighbours of that range are refused and
  // leave the key unable to sign.
  EXPECT_FALSE(EcKeySetPrivate(key, Bytes{0}));
  EXPECT_FALSE(EcKeySetPrivate(key, EcBnToBin(key.group.order)));
  EXPECT_FALSE(EcdsaSignRS(digest, key));

  ASSERT_TRUE(EcKeyGenerate(key));
  const Bytes good = EcdsaSignRS(digest, key).value();
  const size_t length = good.size() / 2;
  EcBignum s = EcBnFromBin(ByteView(good).last(length));
  // s + n equals s modulo n, so only a range check, not the arithmetic, can refuse it.
  EcBnAdd(s, s, key.group.order);
  EXPECT_TRUE(EcdsaVerifyRS(digest, good, key));
  EXPECT_FALSE(
      EcdsaVerifyRS(digest, Concat({ByteView(good).first(length), EcBnToBin(s, length)}), key));
  EXPECT_FALSE(EcdsaVerifyRS(digest, Bytes(good.size()), key));
  EXPECT_FALSE(EcdsaVerifyRS(digest, Concat({good, Bytes{0}}), key));
  key.publicKey.reset();
  EXPECT_FALSE(EcdsaVerifyRS(digest, good, key));
}

TEST(Ecdsa, TheAgreementFollowsRfc5903) {
  EcKey key = EcKeyNew(kEcCurveP256).value();
  ASSERT_TRUE(EcKeySetPrivate(
      key, Hex("C88F01F510D9AC3F70A292DAA2316DE544E9AAB8AFE84049C62A9C57862D1433")));
  Bytes peer =
      Hex("D12DFB5289C8D4F81208B70270398C342296970A0BCCB74C736FC7554494BF63"
          "56FBF3CA366CC23E8157854C13C58D6AAC23F046ADA30F8353E74F33039872AB");
  EXPECT_EQ(BytesToHex(EcdhComputeSecret(key, peer).value()),
            "D6840F6B42F6EDAFD13116E0E12565202FEF8E9ECE7DCE03812464D04B9442DE");
  // One changed bit of y takes the point off the curve, and no secret may come from it.
  peer.back() ^= 1;
  EXPECT_FALSE(EcdhComputeSecret(key, peer));
}

}  // namespace
}  // namespace zorv::tokmod
