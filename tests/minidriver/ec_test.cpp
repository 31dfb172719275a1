/*
 * Runs P-256 keys through the function table the card module gives its host: creation by
 * generation and import, public blobs, signing of digests, key agreement and derivation, with
 * published vectors as the yardstick. The fixture logs the user in, Agree keeps the index of the
 * secret it set up, and Derive asks for a key from that index, so a test has to agree before it
 * derives. Several tests pull and reinsert the token midway, so that later answers come from a
 * newly acquired card. One test makes its pair through PKCS #11 and looks at it from the host's
 * side.
 */
#include "tests/minidriver/minidriver_test.h"

#include <bcrypt.h>

#include "base/text.h"

namespace zorv::test {
namespace {

// RFC 5903, section 8.1.
const Bytes kPrivate = Hex("C88F01F510D9AC3F70A292DAA2316DE544E9AAB8AFE84049C62A9C57862D1433");
const Bytes kPoint =
    Hex("DAD0B65394221CF9B051E1FECA5787D098DFE637FC90B9EF945D0C3772581180"
        "5271A0461CDB8252D61F1C456FA3E59AB1F45B33ACCF5F58389E0577B8990BB3");
const Bytes kPeerPoint =
    Hex("D12DFB5289C8D4F81208B70270398C342296970A0BCCB74C736FC7554494BF63"
        "56FBF3CA366CC23E8157854C13C58D6AAC23F046ADA30F8353E74F33039872AB");
const Bytes kSecret = Hex("D680D2641FFCDE7F539B9BA90CC1228EBCA2C434D8439CF357105E6723D9C85E");

// Windows' numbers for the two key specs.
constexpr DWORD kEcdsa = 3, kEcdh = 6;

// Four bytes of magic, the coordinate length 32 as a little-endian DWORD, X and Y, then the
// private value if there is one: 4 + 4 + 64 = 72 bytes for a public blob, 104 for a private one.
Bytes Blob(std::string_view magic, ByteView point, ByteView value = {}) {
  return Concat({AsBytes(magic), Hex("20000000"), point, value});
}

// A BCryptBuffer carries a pointer and a length, so the bytes have to outlive the call that reads
// them.
BCryptBuffer Parameter(ULONG type, ByteView bytes) { return {bytes.size(), type, In(bytes)}; }

class EcKeys : public MinidriverTest {
 protected:
  void SetUp() override {
    MinidriverTest::SetUp();
    ASSERT_CARD(host.LogIn(kUserPin), 0);
  }

  // Works on container 0. The peer is taken by value because the structure wants a writable
  // pointer, and the index is stored even when the call fails.
  DWORD Agree(Bytes peer = Blob("ECK1", kPeerPoint)) {
    CARD_DH_AGREEMENT_INFO info{2, 0, 0, peer.size(), peer.data()};
    const DWORD result = host.Call(&CARD_DATA::pfnCardConstructDHAgreement, &info);
    agreement = info.bSecretAgreementIndex;
    return result;
  }

  // Without parameters the list pointer itself is null, which is a different case from a list of
  // no entries.
  CardAnswer Derive(std::vector<BCryptBuffer> parameters = {}, ULONG listVersion = 0) {
    BCryptBufferDesc list{listVersion, parameters.size(), parameters.data()};
    CARD_DERIVE_KEY info{1, 0, L"HASH", agreement, parameters.empty() ? nullptr : &list};
    const DWORD result = host.Call(&CARD_DATA::pfnCardDeriveKey, &info);
    return {result, host.Take(info.pbDerivedKey, info.cbDerivedKey)};
  }

  BYTE agreement = 0;
};

TEST_F(EcKeys, GeneratedAndImportedKeysSign) {
  ASSERT_CARD(Generate(0, kEcdsa), 0);
  ASSERT_CARD(Import(1, kEcdsa, Blob("ECS2", kPoint, kPrivate)), 0);
  // Both halves are valid by themselves, but the point belongs to another private value.
  EXPECT_CARD(Import(1, kEcdsa, Blob("ECS2", kPeerPoint, kPrivate)), SCARD_E_INVALID_PARAMETER);
  EXPECT_CARD(Import(1, kEcdsa, Blob("ECS1", kPoint)), SCARD_E_UNSUPPORTED_FEATURE);
  // The search gives an empty range when it finds nothing, so this demands that the private value
  // be absent from what the card shows without a PIN.
  const Bytes readable = token.card().ReadableWithoutPin();
  EXPECT_TRUE(std::ranges::search(readable, kPrivate).empty());

  Reinsert();
  EXPECT_EQ(host.PublicKeyBlob(1, kEcdsa).bytes, Blob("ECS1", kPoint));
  const Bytes digest = DigestOf(EVP_sha256(), kSecret);
  for (BYTE container : {0, 1}) {
    const Bytes blob = host.PublicKeyBlob(container, kEcdsa).bytes;
    // 8 bytes of header and 64 of point; the check has to precede last(64) below.
    ASSERT_EQ(blob.size(), 72u);
    Bytes input = digest;
    CARD_SIGNING_INFO info{1, container, kEcdsa, 0, 0, input.data(), input.size()};
    ASSERT_CARD(host.Call(&CARD_DATA::pfnCardSignData, &info), 0);
    const Bytes signature = host.Take(info.pbSignedData, info.cbSignedData);
    EXPECT_TRUE(
        OpenSslKey::FromPoint(ByteView(blob).last(64)).Verifies(nullptr, digest, signature));
  }
  // One byte more than a P-256 digest may have.
  EXPECT_CARD(host.Sign(0, kEcdsa, 0, Bytes(33)).result, SCARD_E_INVALID_PARAMETER);
  // Container 0 holds a signing key, which is no key for an agreement.
  EXPECT_CARD(Agree(), SCARD_E_INVALID_PARAMETER);
}

TEST_F(EcKeys, AnAgreementDerivesWithEveryHash) {
  ASSERT_CARD(Import(0, kEcdh, Blob("ECK2", kPoint, kPrivate)), 0);
  Reinsert();
  EXPECT_EQ(host.PublicKeyBlob(0, kEcdh).bytes, Blob("ECK1", kPoint));
  ASSERT_CARD(Agree(), 0);
  // With no hash named, the derivation falls back to SHA-1.
  EXPECT_EQ(Derive().bytes, DigestOf(EVP_sha1(), kSecret));

  const auto hashNamed = [](std::wstring_view name) {
    // The length is in bytes and leaves out the terminating null: L"SHA1" gives 8.
    return Parameter(KDF_HASH_ALGORITHM, AsBytes(name.data(), 2 * name.size()));
  };
  const std::pair<const wchar_t*, const EVP_MD*> hashes[] = {{L"MD5", EVP_md5()},
                                                             {L"SHA1", EVP_sha1()},
                                                             {L"SHA256", EVP_sha256()},
                                                             {L"SHA384", EVP_sha384()},
                                                             {L"SHA512", EVP_sha512()}};
  for (const auto& [name, hash] : hashes) {
    // A later prepend goes in front of an earlier one, so "inner" followed by "outer" hashes as
    // "outerinner", the secret, "end". The hash may be named anywhere in the list.
    const CardAnswer derived =
        Derive({Parameter(KDF_SECRET_PREPEND, AsBytes("inner")),
                Parameter(KDF_SECRET_APPEND, AsBytes("end")), hashNamed(name),
                Parameter(KDF_SECRET_PREPEND, AsBytes("outer"))});
    EXPECT_EQ(derived.bytes,
              DigestOf(hash, Concat({AsBytes("outerinner"), kSecret, AsBytes("end")})));
  }
  EXPECT_EQ(Derive({hashNamed(L"MD2")}).bytes.size(), 16u);
  EXPECT_CARD(Derive({hashNamed(L"SHA-256")}).result, SCARD_E_INVALID_PARAMETER);
  // A length of 4 with no data behind it must be refused before it is read.
  EXPECT_CARD(Derive({{4, KDF_SECRET_APPEND, nullptr}}).result, SCARD_E_INVALID_PARAMETER);
  EXPECT_CARD(Derive({Parameter(0x7777, AsBytes("x"))}).result, SCARD_E_INVALID_PARAMETER);
  EXPECT_CARD(Derive({hashNamed(L"SHA1")}, 1).result, SCARD_E_INVALID_PARAMETER);
}

// Its public key encrypts by default, so that the pair is an exchange pair; the handles follow the
// order of the pair.
TEST_F(EcKeys, APkcs11PairIsAnExchangePair) {
  const TokenSession session(token.slot());  // The user's login is the token's.
  const Attributes shared = Attributes().True({CKA_TOKEN}).Text(CKA_ID, "P-256 pair");
  const KeyPair pair = session.GenerateKeyPair(
      CKM_EC_KEY_PAIR_GEN, Attributes(shared).Value(CKA_EC_PARAMS, kP256), shared);
  EXPECT_LT(pair.publicKey, pair.privateKey);
  const Bytes point = session.Get(pair.publicKey, CKA_EC_POINT);
  const std::optional<BYTE> container =
      host.FindContainer(Utf8ToWide(AsText(session.Get(pair.privateKey, CKA_CONTAINER_NAME))));
  ASSERT_TRUE(container);

  // The PKCS #11 point has one format byte before X and Y, which the blob lacks: 65 bytes against
  // 64.
  EXPECT_EQ(host.PublicKeyBlob(*container, kEcdh).bytes, Blob("ECK1", ByteView(point).subspan(1)));
  EXPECT_TRUE(host.PublicKeyBlob(*container, kEcdsa).bytes.empty());
}

TEST_F(EcKeys, BadPeersAndKeysWithoutAPrivateValueAreRefused) {
  ASSERT_CARD(Generate(0, kEcdh), 0);
  Bytes offCurve = kPeerPoint;
  // Changes the last byte of Y from AB to AA while X stays, which takes the point off the curve.
  offCurve.back() ^= 1;
  // In turn: off the curve, one byte short, the signing magic, a point of zeros, fewer bytes than
  // the header, and a length field of 33 over coordinates of 32.
  for (const Bytes& peer : {Blob("ECK1", offCurve), Blob("ECK1", ByteView(kPeerPoint).first(63)),
                            Blob("ECS1", kPeerPoint), Blob("ECK1", Bytes(64)), Hex("45434B"),
                            Concat({AsBytes("ECK1"), Hex("21000000"), kPeerPoint})}) {
    EXPECT_CARD(Agree(peer), SCARD_E_INVALID_PARAMETER);
  }
  ASSERT_CARD(Agree(), 0);
  // A generated key gets as far as the agreement, but the derivation is refused; the imported key
  // above, whose private value the host supplied, can do both.
  EXPECT_CARD(Derive().result, SCARD_E_UNSUPPORTED_FEATURE);
}

TEST_F(EcKeys, AgreementsTakeTheLowestFreeIndexUntilNoneIsLeft) {
  ASSERT_CARD(Generate(0, kEcdh), 0);
  // Indices start at 1 and fit a BYTE, so 255 agreements can be open and the next one finds no
  // room.
  for (int index = 1; index <= 255; ++index) {
    ASSERT_CARD(Agree(), 0);
    ASSERT_EQ(agreement, index);
  }
  EXPECT_CARD(Agree(), SCARD_E_NO_MEMORY);
  // Leaves a single gap at 7; the second call shows that the index is really free before it is
  // handed out again.
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardDestroyDHAgreement, 7, 0), 0);
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardDestroyDHAgreement, 7, 0), SCARD_E_INVALID_PARAMETER);
  ASSERT_CARD(Agree(), 0);
  EXPECT_EQ(agreement, 7);
}

}  // namespace
}  // namespace zorv::test
