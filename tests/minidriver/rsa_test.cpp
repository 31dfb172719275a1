/*
 * Takes RSA keys through generation, import, signing, decryption, replacement and deletion, and
 * verifies each result with OpenSSL against the public key. The host exchanges numbers in
 * little-endian order while OpenSSL and PKCS #11 use big-endian, so the helpers reverse where
 * needed. Two tests make the card fail at one command after another and demand that the old key
 * keep working and no file be left over. The last test shares keys with a PKCS #11 application in
 * a child process.
 */
#include "base/hex.h"
#include "tests/minidriver/minidriver_test.h"
#include "tests/support/child_process.h"

#include <bcrypt.h>

namespace zorv::test {
namespace {

const Bytes kMessage = Hex("00112233445566778899AABBCCDDEEFF");

class RsaKeys : public MinidriverTest {
 protected:
  void SetUp() override {
    MinidriverTest::SetUp();
    ASSERT_CARD(host.LogIn(kUserPin), 0);
  }

  OpenSslKey PublicKey(BYTE container, DWORD keySpec) {
    return OpenSslKey::FromRsaPublicBlob(host.PublicKeyBlob(container, keySpec).bytes);
  }

  // Signs a SHA-256 digest with the key in the container and verifies it with the key given, so it
  // also tells which of two keys the container holds.
  bool SignsFor(BYTE container, DWORD keySpec, const OpenSslKey& key) {
    const Bytes digest = DigestOf(EVP_sha256(), kMessage);
    return key.Verifies(EVP_sha256(), digest,
                        host.Sign(container, keySpec, CALG_SHA_256, digest).bytes);
  }

  // Big-endian both ways.
  CardAnswer Decrypt(DWORD version, ByteView cipher) {
    Bytes data = Reversed(cipher);
    // Version 1 knows no padding type, so it gets a value that is none and has to ignore it.
    const DWORD padding = version == 2 ? CARD_PADDING_PKCS1 : 0xA5A5A5A5;
    CARD_RSA_DECRYPT_INFO info{version, 0, AT_KEYEXCHANGE, data.data(), data.size(), {}, padding};
    const DWORD result = host.Call(&CARD_DATA::pfnCardRSADecrypt, &info);
    // The call writes the plaintext over the cipher and sets its length, which is shorter once the
    // padding is removed.
    return {result, Reversed(ByteView(data).first(info.cbData))};
  }

  static const OpenSslKey& Known() {
    // Made on first use and then shared by the tests of this process, which saves a generation in
    // each.
    static const OpenSslKey key = OpenSslKey::NewRsa();
    return key;
  }
};

TEST_F(RsaKeys, GeneratedKeysSignDecryptAndReplaceEachOther) {
  const auto blank = token.card().FileIds();
  EXPECT_CARD(Generate(0, AT_KEYEXCHANGE, 4096), SCARD_E_INVALID_PARAMETER);
  // Containers run from 0 to 35.
  EXPECT_CARD(Generate(36, AT_KEYEXCHANGE), SCARD_E_NO_KEY_CONTAINER);
  ASSERT_CARD(Generate(0, AT_KEYEXCHANGE), 0);
  ASSERT_CARD(Generate(0, AT_KEYEXCHANGE, 2048), 0);
  // Two generations into the same place add the files of one: the first key's are gone.
  EXPECT_EQ(token.card().FileIds().size(), blank.size() + 4);
  ASSERT_CARD(Generate(35, AT_SIGNATURE), 0);

  Reinsert();
  EXPECT_TRUE(host.PublicKeyBlob(0, AT_SIGNATURE).bytes.empty());
  const Bytes blob = host.PublicKeyBlob(35, AT_SIGNATURE).bytes;
  // A public blob of version 2, CALG_RSA_SIGN, "RSA1", 0x0400 = 1024 bits, exponent 65537.
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 20),
            Hex("06020000 00240000 52534131 00040000 01000100"));
  EXPECT_TRUE(SignsFor(35, AT_SIGNATURE, PublicKey(35, AT_SIGNATURE)));
  const OpenSslKey key = PublicKey(0, AT_KEYEXCHANGE);
  EXPECT_TRUE(SignsFor(0, AT_KEYEXCHANGE, key));
  const Bytes cipher = key.Encrypt(kMessage);
  EXPECT_EQ(Decrypt(2, cipher).bytes, kMessage);
  // Version 1 leaves the padding in place: 2 + 237 + 1 + 16 = 256 bytes, the size of the modulus.
  EXPECT_EQ(Decrypt(1, cipher).bytes, Concat({Hex("0002"), Bytes(237, 1), Hex("00"), kMessage}));
  // One byte less than the modulus.
  EXPECT_CARD(Decrypt(2, ByteView(cipher).first(255)).result, SCARD_E_INSUFFICIENT_BUFFER);
}

TEST_F(RsaKeys, AnImportedKeySignsEveryHash) {
  ASSERT_CARD(Import(0, AT_SIGNATURE, Known().RsaPrivateBlob(CALG_RSA_KEYX)), 0);
  // The blob's algorithm decides, not the key spec of the call: a CALG_RSA_KEYX blob imported as
  // AT_SIGNATURE is found under AT_KEYEXCHANGE, and AT_SIGNATURE stays empty.
  EXPECT_EQ(host.PublicKeyBlob(0, AT_KEYEXCHANGE).bytes, Known().RsaPublicBlob(CALG_RSA_KEYX));
  EXPECT_EQ(Decrypt(2, Known().Encrypt(kMessage)).bytes, kMessage);
  const std::pair<ALG_ID, const EVP_MD*> hashes[] = {
      {CALG_MD5, EVP_md5()},        {CALG_SHA1, EVP_sha1()},
      {CALG_SHA_256, EVP_sha256()}, {CALG_SHA_384, EVP_sha384()},
      {CALG_SHA_512, EVP_sha512()}, {CALG_SSL3_SHAMD5, EVP_md5_sha1()}};
  for (const auto& [id, hash] : hashes) {
    const Bytes digest = DigestOf(hash, kMessage);
    EXPECT_TRUE(Known().Verifies(hash, digest, host.Sign(0, AT_KEYEXCHANGE, id, digest).bytes))
        << id;
  }
  // Without an algorithm the data is padded as it stands, with no hash identifier in front.
  EXPECT_TRUE(Known().Verifies(nullptr, kMessage, host.Sign(0, AT_KEYEXCHANGE, 0, kMessage).bytes));
  // A SHA-1 digest has 20 bytes; 21 cannot be one.
  EXPECT_CARD(host.Sign(0, AT_KEYEXCHANGE, CALG_SHA1, Bytes(21)).result, SCARD_E_INVALID_PARAMETER);
  EXPECT_CARD(host.Sign(0, AT_SIGNATURE, CALG_SHA1, Bytes(20)).result, SCARD_E_NO_KEY_CONTAINER);
  LogOut();
  EXPECT_CARD(host.Sign(0, AT_KEYEXCHANGE, CALG_SHA1, Bytes(20)).result,
              SCARD_W_SECURITY_VIOLATION);
}

TEST_F(RsaKeys, PaddingInformationNamesTheHash) {
  ASSERT_CARD(Import(0, AT_SIGNATURE, Known().RsaPrivateBlob(CALG_RSA_SIGN)), 0);
  Bytes digest = DigestOf(EVP_sha256(), kMessage);
  BCRYPT_PKCS1_PADDING_INFO sha256{L"SHA256"}, unknown{L"SHA-256"};
  const struct {
    DWORD version, type;
    void* padding;
    LONG result;
  } cases[] = {{2, CARD_PADDING_PKCS1, &sha256, 0},
               {2, CARD_PADDING_PKCS1, &unknown, SCARD_E_UNSUPPORTED_FEATURE},
               {2, CARD_PADDING_PSS, &sha256, SCARD_E_UNSUPPORTED_FEATURE},
               {2, CARD_PADDING_PKCS1, nullptr, SCARD_E_INVALID_PARAMETER},
               {1, CARD_PADDING_PKCS1, &sha256, SCARD_E_INVALID_PARAMETER}};
  // With padding information present, the hash comes from its name and the algorithm field stays
  // 0. PSS is not offered, a missing structure is an error, and version 1 has no such fields to
  // read.
  for (const auto& [version, type, padding, result] : cases) {
    CARD_SIGNING_INFO info{version,       0, AT_SIGNATURE, CARD_PADDING_INFO_PRESENT, 0,
                           digest.data(), 32};
    info.pPaddingInfo = padding;
    info.dwPaddingType = type;
    EXPECT_CARD(host.Call(&CARD_DATA::pfnCardSignData, &info), result);
    const Bytes signature = Reversed(host.Take(info.pbSignedData, info.cbSignedData));
    // After a refusal there is no signature to verify, so both sides are false.
    EXPECT_EQ(Known().Verifies(EVP_sha256(), digest, signature), result == 0);
  }
  CARD_SIGNING_INFO sizeOnly{1, 0, AT_SIGNATURE, CARD_BUFFER_SIZE_ONLY, 0, digest.data(), 32};
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardSignData, &sizeOnly), 0);
  // 1024 bits are 128 bytes.
  EXPECT_EQ(sizeOnly.cbSignedData, 128u);
}

TEST_F(RsaKeys, DamagedBlobsNeverReachTheCard) {
  const struct {
    // Where the damage goes in a 1024-bit private blob: type at 0, version at 1, algorithm at 4,
    // the last letter of "RSA2" at 11, bit length at 12, exponent at 16. The private exponent
    // begins at 20 + 128 + 5 * 64 = 468, so offset 500 puts eight zeros inside it.
    size_t offset;
    Bytes bytes;
    LONG result;
  } cases[] = {{0, {8}, SCARD_E_UNSUPPORTED_FEATURE},
               {1, {3}, SCARD_E_INVALID_PARAMETER},
               {4, Hex("0168"), SCARD_E_UNSUPPORTED_FEATURE},
               {11, {'1'}, SCARD_E_INVALID_PARAMETER},
               {12, Hex("00000080"), SCARD_E_INVALID_PARAMETER},
               {16, Bytes(4), SCARD_E_INVALID_PARAMETER},
               {500, Bytes(8), SCARD_E_INVALID_PARAMETER}};
  // Has the container map read before the log is emptied, so that reading it is not charged to the
  // imports.
  host.ReadFile("mscp", "cmapfile");
  token.card().ClearLog();
  for (const auto& [offset, bytes, result] : cases) {
    Bytes blob = Known().RsaPrivateBlob(CALG_RSA_SIGN);
    std::ranges::copy(bytes, &blob[offset]);
    EXPECT_CARD(Import(0, AT_SIGNATURE, blob), result) << offset;
  }
  EXPECT_TRUE(token.card().Log().empty());
}

TEST_F(RsaKeys, AReimportThatTheCardFailsLeavesTheOldKeyWorking) {
  ASSERT_CARD(Generate(0, AT_SIGNATURE, 512), 0);
  const OpenSslKey old = PublicKey(0, AT_SIGNATURE);
  const auto files = token.card().FileIds();
  const Bytes blob = Known().RsaPrivateBlob(CALG_RSA_SIGN);
  // Every command that creates a file, loads a key or writes, up to the switch to the new key.
  for (uint8_t instruction : {0xE0, 0xE7, 0xD6}) {
    // The number of times an import sends each command; skip lets that many pass before one fails.
    const int count = instruction == 0xD6 ? 6 : 4;
    for (int skip = 0; skip < count; ++skip) {
      SCOPED_TRACE(testing::Message() << std::hex << int{instruction} << " after " << skip);
      token.card().Inject({Effect::Status, Hex("6581"), {instruction}, skip});
      ASSERT_NE(Import(0, AT_SIGNATURE, blob), 0u);
      ASSERT_TRUE(SignsFor(0, AT_SIGNATURE, old));
      // The same set of files means that the half-made new key was cleared away.
      ASSERT_EQ(token.card().FileIds(), files);
    }
  }
  Reinsert();
  EXPECT_TRUE(SignsFor(0, AT_SIGNATURE, old));
  // After all the failures an import without a fault still goes through.
  ASSERT_CARD(Import(0, AT_SIGNATURE, blob), 0);
  EXPECT_TRUE(SignsFor(0, AT_SIGNATURE, Known()));
}

TEST_F(RsaKeys, AGenerationThatTheCardFailsLeavesTheOldKeyWorking) {
  ASSERT_CARD(Import(0, AT_SIGNATURE, Known().RsaPrivateBlob(CALG_RSA_SIGN)), 0);
  const auto files = token.card().FileIds();
  // Every command that creates a file, generates or writes, up to the switch to the new key.
  const std::pair<uint8_t, int> steps[] = {{0xE0, 4}, {0x46, 1}, {0xD6, 6}};
  for (const auto& [instruction, count] : steps) {
    for (int skip = 0; skip < count; ++skip) {
      SCOPED_TRACE(testing::Message() << std::hex << int{instruction} << " after " << skip);
      token.card().Inject({Effect::Status, Hex("6581"), {instruction}, skip});
      ASSERT_NE(Generate(0, AT_SIGNATURE, 512), 0u);
      // The fault was used up, which proves that the generation did fail at this command and that
      // the count is not too high.
      ASSERT_EQ(token.card().ClearFaults(), 0);
      ASSERT_TRUE(SignsFor(0, AT_SIGNATURE, Known()));
      ASSERT_EQ(token.card().FileIds(), files);
    }
  }
}

TEST_F(RsaKeys, DeletingReportsAFailureAndAPublicKeyAloneKeepsItsSlot) {
  // A public key without its private half takes the signature place, and the exchange key
  // generated next to it must not push it out.
  ASSERT_CARD(Import(2, AT_SIGNATURE, Known().RsaPublicBlob(CALG_RSA_SIGN)), 0);
  ASSERT_CARD(Generate(2, AT_KEYEXCHANGE), 0);
  Reinsert();
  EXPECT_EQ(host.PublicKeyBlob(2, AT_SIGNATURE).bytes, Known().RsaPublicBlob(CALG_RSA_SIGN));
  // Lets the host grant one allocation only, so the module runs out of memory while it builds the
  // answer.
  host.LimitAllocations(1);
  EXPECT_CARD(host.PublicKeyBlob(2, AT_SIGNATURE).result, SCARD_E_NO_MEMORY);
  host.LimitAllocations({});

  // Refused before the keys' objects are gone; a refused DELETE FILE after them only leaves a file
  // to sweep up.
  token.card().Inject({Effect::Status, Hex("6581"), {0xD6}});
  EXPECT_NE(host.Call(&CARD_DATA::pfnCardDeleteContainer, 2, 0), 0u);
  // The failed attempt left the container in a state from which it can be deleted.
  EXPECT_CARD(host.Call(&CARD_DATA::pfnCardDeleteContainer, 2, 0), 0);
  EXPECT_CARD(host.PublicKeyBlob(2, AT_SIGNATURE).result, SCARD_E_NO_KEY_CONTAINER);
  EXPECT_TRUE(TokenSession(token.slot()).Find().empty());
}

CHILD_ROLE(Pkcs11Application) {
  const TokenSession session(WaitForToken(arguments[0]));
  ASSERT_EQ(session.Login(), CKR_OK);
  const auto key = OpenSslKey::FromRsaPublicBlob(Hex(arguments[1]));
  // The ID of a key made through the card module is the SHA-1 of its modulus.
  const Bytes id = DigestOf(EVP_sha1(), key.Number("n"));
  const CK_OBJECT_HANDLE handle = session.FindOne(Attributes(CKO_PRIVATE_KEY).Value(CKA_ID, id));
  EXPECT_TRUE(key.Verifies(nullptr, kMessage, session.Sign({CKM_RSA_PKCS}, handle, kMessage)));
  EXPECT_EQ(session.Decrypt({CKM_RSA_PKCS}, handle, key.Encrypt(kMessage)), kMessage);
  // A key that may not decrypt becomes a signature key; the parent finds it in container 1, with
  // its certificate.
  AddIdentity(session, {.modulusBits = 1024, .mayDecrypt = false});
}

TEST_F(RsaKeys, KeysAreSharedWithPkcs11InAnotherProcess) {
  ASSERT_CARD(Generate(0, AT_KEYEXCHANGE), 0);
  // Arguments to a child are text, so the blob travels as hex.
  const std::string blob = BytesToHex(host.PublicKeyBlob(0, AT_KEYEXCHANGE).bytes);
  ASSERT_EQ(ChildProcess::StartRole("Pkcs11Application", {token.reader().Name(), blob}).Wait(), 0u);
  // The host was not reconnected, so it has to notice by itself what the other process added.
  EXPECT_TRUE(SignsFor(1, AT_SIGNATURE, PublicKey(1, AT_SIGNATURE)));
  EXPECT_CARD(host.ReadFile("mscp", "ksc01").result, 0);
}

}  // namespace
}  // namespace zorv::test
