#include "tests/csp/csp_test.h"

namespace zorv::test {
namespace {

const Bytes kPlain =
    Hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021222324252627282930");
constexpr DWORD k128Bits = 128 << 16;
constexpr uint8_t kGuard = 0xA5;

struct Algorithm {
  ALG_ID id;
  DWORD sizeFlags;
};
const Algorithm kCompared[] = {{CALG_3DES, 0}, {CALG_AES_256, 0}, {CALG_RC4, k128Bits}};

Bytes EncryptWhole(HCRYPTKEY key, ByteView plain) {
  Bytes data(plain.begin(), plain.end());
  DWORD size = data.size();
  data.resize(size + 32);
  if (!CryptEncrypt(key, 0, TRUE, 0, data.data(), &size, data.size())) return {};
  data.resize(size);
  return data;
}

// Piece by piece, each into a buffer that is followed by guard bytes.
Bytes InPieces(HCRYPTKEY key, ByteView input, bool encrypt, size_t piece) {
  Bytes output;
  for (size_t at = 0; at < input.size(); at += piece) {
    const ByteView part = input.subspan(at, std::min(piece, input.size() - at));
    const BOOL final = at + piece >= input.size();
    Bytes buffer(part.begin(), part.end());
    const size_t room = part.size() + (encrypt && final ? 32 : 0);
    buffer.resize(room + 16, kGuard);
    DWORD size = part.size();
    const BOOL done = encrypt ? CryptEncrypt(key, 0, final, 0, buffer.data(), &size, room)
                              : CryptDecrypt(key, 0, final, 0, buffer.data(), &size);
    EXPECT_TRUE(done) << std::hex << GetLastError();
    EXPECT_TRUE(std::all_of(buffer.begin() + room, buffer.end(), [](uint8_t b) {
      return b == kGuard;
    })) << "written past the buffer";
    output.insert(output.end(), buffer.begin(), buffer.begin() + size);
  }
  return output;
}

DWORD KeyParam(HCRYPTKEY key, DWORD parameter) {
  DWORD value = 0, size = sizeof value;
  EXPECT_TRUE(CryptGetKeyParam(key, parameter, reinterpret_cast<BYTE*>(&value), &size, 0));
  return value;
}

class Ciphers : public CspTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(provider && soft);
    ASSERT_TRUE(CryptGenKey(provider.Get(), AT_KEYEXCHANGE, 0, exchange.Receive()));
    ASSERT_TRUE(CryptGenKey(soft.Get(), AT_KEYEXCHANGE, 0, softExchange.Receive()));
    ours = ImportBlob(soft.Get(), ExportBlob(provider.Get(), exchange.Get(), PUBLICKEYBLOB));
    theirs = ImportBlob(provider.Get(), ExportBlob(soft.Get(), softExchange.Get(), PUBLICKEYBLOB));
    ASSERT_TRUE(ours && theirs);
  }

  Key Derive(HCRYPTPROV in, const Algorithm& algorithm, DWORD flags = 0) const {
    HashObject hash;
    Key key;
    EXPECT_TRUE(CryptCreateHash(in, CALG_SHA1, 0, 0, hash.Receive()));
    EXPECT_TRUE(CryptHashData(hash.Get(), AsBytes("password").data(), 8, 0));
    EXPECT_TRUE(
        CryptDeriveKey(in, algorithm.id, hash.Get(), algorithm.sizeFlags | flags, key.Receive()))
        << std::hex << GetLastError();
    return key;
  }

  const Provider soft = AcquireSoft();
  const Provider provider = NewContainer("ciphers");
  Key exchange, softExchange;
  Key ours, theirs;  // Each provider's copy of the other's public exchange key.
};

TEST_F(Ciphers, SimpleBlobsCarrySessionKeysBothWays) {
  for (const Algorithm& algorithm : kCompared) {
    SCOPED_TRACE(testing::Message() << std::hex << algorithm.id);
    Key softSession;
    ASSERT_TRUE(CryptGenKey(soft.Get(), algorithm.id, CRYPT_EXPORTABLE | algorithm.sizeFlags,
                            softSession.Receive()));
    const Key imported = ImportBlob(
        provider.Get(), ExportBlob(soft.Get(), softSession.Get(), SIMPLEBLOB, ours.Get()));
    ASSERT_TRUE(imported) << std::hex << GetLastError();
    EXPECT_EQ(InPieces(imported.Get(), kPlain, true, 16), EncryptWhole(softSession.Get(), kPlain));

    Key session;
    ASSERT_TRUE(CryptGenKey(provider.Get(), algorithm.id, CRYPT_EXPORTABLE | algorithm.sizeFlags,
                            session.Receive()));
    const Bytes blob = ExportBlob(provider.Get(), session.Get(), SIMPLEBLOB, theirs.Get());
    ASSERT_EQ(blob.size(), 12u + 128u);
    const Key received = ImportBlob(soft.Get(), blob, softExchange.Get());
    ASSERT_TRUE(received) << std::hex << GetLastError();
    const Bytes cipher = EncryptWhole(session.Get(), kPlain);
    EXPECT_EQ(cipher, EncryptWhole(received.Get(), kPlain));
    EXPECT_EQ(InPieces(session.Get(), cipher, false, 16), kPlain);
  }
}

TEST_F(Ciphers, DerivedKeysEncipherLikeSoft) {
  for (const Algorithm& algorithm : kCompared) {
    SCOPED_TRACE(testing::Message() << std::hex << algorithm.id);
    const Key key = Derive(provider.Get(), algorithm);
    const Key softKey = Derive(soft.Get(), algorithm);
    const Bytes cipher = EncryptWhole(softKey.Get(), kPlain);
    EXPECT_EQ(EncryptWhole(key.Get(), kPlain), cipher);
    EXPECT_EQ(InPieces(key.Get(), cipher, false, 16), kPlain);
  }
  // The digest's bytes beyond the key are its salt, which the key's length does not count.
  const Key rc4 = Derive(provider.Get(), {CALG_RC4, k128Bits});
  EXPECT_EQ(KeyParam(rc4.Get(), KP_KEYLEN), 128u);
}

TEST_F(Ciphers, DecryptionInPiecesHoldsNothingBack) {
  Key softKey;
  const Key key = [&] {
    EXPECT_TRUE(CryptGenKey(soft.Get(), CALG_AES_256, CRYPT_EXPORTABLE, softKey.Receive()));
    return ImportBlob(provider.Get(), ExportBlob(soft.Get(), softKey.Get(), PLAINTEXTKEYBLOB));
  }();
  ASSERT_TRUE(key);
  const Bytes cipher = EncryptWhole(softKey.Get(), kPlain);
  ASSERT_EQ(cipher.size(), 48u);
  for (size_t piece : {16, 32, 48}) EXPECT_EQ(InPieces(key.Get(), cipher, false, piece), kPlain);

  DWORD size = 32;
  Bytes data(kPlain.begin(), kPlain.begin() + 32);
  EXPECT_FALSE(CryptEncrypt(key.Get(), 0, TRUE, 0, data.data(), &size, 32));
  EXPECT_LAST_ERROR(ERROR_MORE_DATA);
  EXPECT_EQ(size, 48u);
  // The short buffer consumed nothing.
  data.resize(48);
  size = 32;
  ASSERT_TRUE(CryptEncrypt(key.Get(), 0, TRUE, 0, data.data(), &size, 48));
  data.resize(size);
  EXPECT_EQ(data, EncryptWhole(softKey.Get(), ByteView(kPlain).first(32)));
  Bytes odd(33);
  size = 33;
  EXPECT_FALSE(CryptDecrypt(key.Get(), 0, TRUE, 0, odd.data(), &size));
  EXPECT_LAST_ERROR(NTE_BAD_DATA);
}

TEST_F(Ciphers, Rc2AndRc4KeysHonourARequestedLengthAndSaltOnlyTheDefault) {
  const struct {
    DWORD flags;
    DWORD bits;
    size_t exported;
    DWORD salt;
  } cases[] = {{CRYPT_EXPORTABLE, 40, 5, 11},
               {CRYPT_EXPORTABLE | CRYPT_NO_SALT, 40, 5, 0},
               {CRYPT_EXPORTABLE | CRYPT_NO_SALT | CRYPT_CREATE_SALT, 40, 5, 11},
               {CRYPT_EXPORTABLE | k128Bits, 128, 16, 0},
               {CRYPT_EXPORTABLE | (56 << 16), 56, 7, 0}};
  for (ALG_ID algorithm : {CALG_RC2, CALG_RC4}) {
    for (const auto& [flags, bits, exported, salt] : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << algorithm << " " << flags);
      Key key;
      ASSERT_TRUE(CryptGenKey(provider.Get(), algorithm, flags, key.Receive()));
      EXPECT_EQ(KeyParam(key.Get(), KP_KEYLEN), bits);
      EXPECT_EQ(ExportBlob(provider.Get(), key.Get(), PLAINTEXTKEYBLOB).size(), 12 + exported);
      DWORD saltSize = 0;
      EXPECT_TRUE(CryptGetKeyParam(key.Get(), KP_SALT, nullptr, &saltSize, 0));
      EXPECT_EQ(saltSize, salt);
    }
  }
}

TEST_F(Ciphers, ADerivedSaltIsCutToItsRoomAndLeftOutOfTheKeyLength) {
  HashObject hash;
  ASSERT_TRUE(CryptCreateHash(provider.Get(), CALG_SHA_512, 0, 0, hash.Receive()));
  ASSERT_TRUE(CryptHashData(hash.Get(), kPlain.data(), kPlain.size(), 0));
  const Bytes digest = HashValue(hash.Get());
  ASSERT_EQ(digest.size(), 64u);
  for (ALG_ID algorithm : {CALG_RC2, CALG_RC4}) {
    SCOPED_TRACE(testing::Message() << std::hex << algorithm);
    Key key;
    ASSERT_TRUE(CryptDeriveKey(provider.Get(), algorithm, hash.Get(),
                               CRYPT_EXPORTABLE | CRYPT_CREATE_SALT | k128Bits, key.Receive()));
    Bytes salt(32);
    DWORD size = salt.size();
    ASSERT_TRUE(CryptGetKeyParam(key.Get(), KP_SALT, salt.data(), &size, 0));
    salt.resize(size);
    EXPECT_EQ(salt, Bytes(digest.begin() + 16, digest.begin() + 27));
    EXPECT_EQ(KeyParam(key.Get(), KP_KEYLEN), 128u);
    const Bytes blob = ExportBlob(provider.Get(), key.Get(), PLAINTEXTKEYBLOB);
    EXPECT_EQ(Bytes(blob.begin() + 12, blob.end()), Bytes(digest.begin(), digest.begin() + 16));
  }
}

TEST_F(Ciphers, RsaEncryptionChecksItsLengthsAndSoftDecrypts) {
  Bytes data(128);
  DWORD size = 117;
  EXPECT_FALSE(CryptEncrypt(theirs.Get(), 0, TRUE, 0, data.data(), &size, 127));
  EXPECT_LAST_ERROR(NTE_BAD_LEN);
  size = 118;
  EXPECT_FALSE(CryptEncrypt(theirs.Get(), 0, TRUE, 0, data.data(), &size, 128));
  EXPECT_LAST_ERROR(NTE_BAD_DATA);

  std::copy_n(kPlain.begin(), 40, data.begin());
  size = 40;
  ASSERT_TRUE(CryptEncrypt(theirs.Get(), 0, TRUE, 0, data.data(), &size, 128))
      << std::hex << GetLastError();
  ASSERT_EQ(size, 128u);
  ASSERT_TRUE(CryptDecrypt(softExchange.Get(), 0, TRUE, 0, data.data(), &size));
  data.resize(size);
  EXPECT_EQ(data, Bytes(kPlain.begin(), kPlain.begin() + 40));
}

TEST_F(Ciphers, AlgorithmsWithoutAnImplementationFailCleanly) {
  for (ALG_ID algorithm : {ALG_ID{0x6605}, ALG_ID{0x6621}, ALG_ID{0x6628}}) {
    Key key;
    EXPECT_FALSE(CryptGenKey(provider.Get(), algorithm, 0, key.Receive())) << std::hex << algorithm;
    Bytes blob = Hex("0802000000000000 10000000 00112233445566778899AABBCCDDEEFF");
    memcpy(&blob[4], &algorithm, sizeof algorithm);
    // The library has no key objects of the first kind, and no cipher for the other two.
    const Key imported = ImportBlob(provider.Get(), blob);
    EXPECT_EQ(!imported, algorithm == 0x6605) << std::hex << algorithm;
    if (imported) {
      EXPECT_TRUE(EncryptWhole(imported.Get(), kPlain).empty()) << std::hex << algorithm;
    }
    EXPECT_LAST_ERROR(NTE_FAIL);
  }
}

TEST_F(Ciphers, HmacAgreesWithSoftOverSeveralChunks) {
  const Bytes keyBlob = Hex("080200000E660000 10000000 00112233445566778899AABBCCDDEEFF");
  const auto hmac = [&](HCRYPTPROV in, bool early) {
    const Key key = ImportBlob(in, keyBlob);
    HashObject hash;
    EXPECT_TRUE(CryptCreateHash(in, CALG_HMAC, key.Get(), 0, hash.Receive()));
    if (early) {
      DWORD size = 0;
      EXPECT_FALSE(CryptGetHashParam(hash.Get(), HP_HASHVAL, nullptr, &size, 0));
      EXPECT_LAST_ERROR(NTE_BAD_HASH_STATE);
    }
    HMAC_INFO info = {CALG_SHA1};
    EXPECT_TRUE(CryptSetHashParam(hash.Get(), HP_HMAC_INFO, reinterpret_cast<BYTE*>(&info), 0));
    EXPECT_TRUE(CryptHashData(hash.Get(), kPlain.data(), 10, 0));
    EXPECT_TRUE(CryptHashData(hash.Get(), kPlain.data() + 10, kPlain.size() - 10, 0));
    return HashValue(hash.Get());
  };
  const Bytes value = hmac(provider.Get(), true);
  EXPECT_EQ(value.size(), 20u);
  EXPECT_EQ(value, hmac(soft.Get(), false));
}

// Only the standard pads are offered: pads of the caller's own are refused when the data come.
TEST_F(Ciphers, HmacWithPadsOfItsOwnRefusesItsData) {
  const Key key =
      ImportBlob(provider.Get(), Hex("080200000E660000 10000000 00112233445566778899AABBCCDDEEFF"));
  HashObject hash;
  ASSERT_TRUE(CryptCreateHash(provider.Get(), CALG_HMAC, key.Get(), 0, hash.Receive()));
  BYTE pad[4] = {1, 2, 3, 4};
  HMAC_INFO info = {CALG_SHA1, pad, sizeof pad};
  EXPECT_TRUE(CryptSetHashParam(hash.Get(), HP_HMAC_INFO, reinterpret_cast<BYTE*>(&info), 0));
  EXPECT_FALSE(CryptHashData(hash.Get(), kPlain.data(), kPlain.size(), 0));
  EXPECT_LAST_ERROR(NTE_BAD_ALGID);
}

}  // namespace
}  // namespace zorv::test
