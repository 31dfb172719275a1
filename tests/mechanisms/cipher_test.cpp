#include <openssl/evp.h>
#include <openssl/rc2.h>

#include "base/unique_resource.h"
#include "tests/mechanisms/mechanism_test.h"

namespace zorv::test {
namespace {

Bytes Rc2Parameter(CK_ULONG effectiveBits, ByteView iv = {}) {
  return Concat({BytesOf(effectiveBits), iv});
}

class CipherTest : public BothPlacesTest {
 protected:
  // Both directions, in one call and in pieces.
  void ExpectCipher(const Mechanism& mechanism, const ObjPtr& key, const Bytes& plain,
                    const Bytes& cipher) {
    SCOPED_TRACE(testing::Message() << "mechanism " << mechanism.type << ", size " << plain.size());
    EXPECT_EQ(Encrypt(mechanism, key, plain), cipher);
    EXPECT_EQ(Decrypt(mechanism, key, cipher), plain);
    EXPECT_EQ(InPieces(*Create(&AlgFactory::CreateEncrypt, mechanism, key), plain), cipher);
    EXPECT_EQ(InPieces(*Create(&AlgFactory::CreateDecrypt, mechanism, key), cipher), plain);
  }

  // NIST's multi-block cases. A card is slow, so it gets every fifth.
  template <typename MakeKey>
  void ExpectVectors(const std::string& file, CK_MECHANISM_TYPE type, MakeKey makeKey) {
    SCOPED_TRACE(file);
    const std::vector<Vector> vectors = ReadVectors("ciphers/" + file, "COUNT");
    for (size_t i = 0; i < vectors.size(); i += OnCard() ? 5 : 1) {
      const Vector& vector = vectors[vectors.size() - 1 - i];
      const Bytes iv = vector.fields.contains("IV") ? vector["IV"] : Bytes();
      ExpectCipher({type, iv}, Placed(makeKey(vector)), vector["PLAINTEXT"], vector["CIPHERTEXT"]);
    }
  }
};

TEST_P(CipherTest, AesMatchesNistVectors) {
  const auto key = [](const Vector& vector) { return SecretKey(CKK_AES, vector["KEY"]); };
  for (const std::string bits : {"128", "192", "256"}) {
    ExpectVectors("AES/ECB/ECBMMT" + bits + ".rsp", CKM_AES_ECB, key);
    ExpectVectors("AES/CBC/CBCMMT" + bits + ".rsp", CKM_AES_CBC, key);
  }
}

TEST_P(CipherTest, DesWithOneTwoAndThreeKeysMatchesNistVectors) {
  for (const size_t keys : {1, 2, 3}) {
    const auto key = [&](const Vector& vector) {
      const Bytes all = Concat({vector["KEY1"], vector["KEY2"], vector["KEY3"]});
      return SecretKey(keys == 1 ? CKK_DES : CKK_DES3, ByteView(all).first(8 * keys));
    };
    const std::string file = "MMT" + std::to_string(keys) + ".rsp";
    ExpectVectors("3DES/ECB/TECB" + file, keys == 1 ? CKM_DES_ECB : CKM_DES3_ECB, key);
    ExpectVectors("3DES/CBC/TCBC" + file, keys == 1 ? CKM_DES_CBC : CKM_DES3_CBC, key);
  }
}

TEST_P(CipherTest, Rc4MatchesRfc6229) {
  for (const std::string bits : {"40", "256"}) {
    for (const Vector& vector : ReadVectors("ciphers/ARC4/rfc-6229-" + bits + ".txt", "COUNT")) {
      const Bytes skipped(std::stoul(vector.fields.at("OFFSET")));
      const ObjPtr key = Placed(SecretKey(CKK_RC4, vector["KEY"]));
      const Bytes plain = Concat({skipped, vector["PLAINTEXT"]});
      const Bytes start = Encrypt(CKM_RC4, key, skipped).bytes;
      ExpectCipher(CKM_RC4, key, plain, Concat({start, vector["CIPHERTEXT"]}));
    }
  }
}

TEST_P(CipherTest, Rc2MatchesRfc2268AndChainsLikeOpenSsl) {
  const struct {
    const char* key;
    CK_ULONG bits;
    const char *plain, *cipher;
  } vectors[] = {{"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
                 {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
                 {"88", 64, "0000000000000000", "61a8a244adacccf0"},
                 {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
                 {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"}};
  for (const auto& [key, bits, plain, cipher] : vectors) {
    ExpectCipher({CKM_RC2_ECB, Rc2Parameter(bits)}, Placed(SecretKey(CKK_RC2, Hex(key))),
                 Hex(plain), Hex(cipher));
  }

  const Bytes key = Counting(5), plain = Counting(64);
  Bytes iv = Counting(8), cipher(plain.size());
  const Mechanism cbc{CKM_RC2_CBC, Rc2Parameter(40, iv)};
  RC2_KEY schedule;
  RC2_set_key(&schedule, key.size(), key.data(), 40);
  RC2_cbc_encrypt(plain.data(), cipher.data(), plain.size(), &schedule, iv.data(), RC2_ENCRYPT);
  ExpectCipher(cbc, Placed(SecretKey(CKK_RC2, key)), plain, cipher);
}

TEST_P(CipherTest, PaddedModesAreCbcOverPkcs5) {
  const struct {
    CK_KEY_TYPE keyType;
    size_t keySize, block;
    CK_MECHANISM_TYPE cbc, padded;
    Bytes parameter;
  } ciphers[] = {{CKK_DES, 8, 8, CKM_DES_CBC, CKM_DES_CBC_PAD, Counting(8)},
                 {CKK_DES3, 24, 8, CKM_DES3_CBC, CKM_DES3_CBC_PAD, Counting(8)},
                 {CKK_AES, 32, 16, CKM_AES_CBC, CKM_AES_CBC_PAD, Counting(16)},
                 {CKK_RC2, 16, 8, CKM_RC2_CBC, CKM_RC2_CBC_PAD, Rc2Parameter(128, Counting(8))}};
  for (const auto& [keyType, keySize, block, cbc, padded, parameter] : ciphers) {
    const ObjPtr inSoftware = SecretKey(keyType, Counting(keySize));
    const ObjPtr key = Placed(SecretKey(keyType, Counting(keySize)));
    // The longest takes a card several commands.
    for (const size_t size : {0, 1, 15, 16, 17, 2500}) {
      const size_t count = block - size % block;
      const Bytes whole = Concat({Counting(size), Bytes(count, count)});
      ExpectCipher({padded, parameter}, key, Counting(size),
                   Encrypt({cbc, parameter}, inSoftware, whole).bytes);
    }
  }
}

TEST_P(CipherTest, AesCbcOverSeveralCommandsEqualsOpenSsls) {
  const Bytes key = Counting(32), iv = Counting(16), plain = Counting(2000);
  Bytes expected(plain.size());
  const UniqueResource<EVP_CIPHER_CTX*, EVP_CIPHER_CTX_free> openssl(EVP_CIPHER_CTX_new());
  int written = 0;
  ASSERT_TRUE(EVP_EncryptInit_ex(openssl.Get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()));
  ASSERT_TRUE(EVP_CIPHER_CTX_set_padding(openssl.Get(), 0));
  ASSERT_TRUE(EVP_EncryptUpdate(openssl.Get(), expected.data(), &written, plain.data(),
                                static_cast<int>(plain.size())));
  ExpectCipher({CKM_AES_CBC, iv}, Placed(SecretKey(CKK_AES, key)), plain, expected);
}

TEST_P(CipherTest, BadPaddingIsRefusedAndLeavesNoPlaintext) {
  const ObjPtr key = Placed(SecretKey(CKK_DES, Counting(8)));
  const std::pair<const char*, CK_RV> cases[] = {{"1111111111111100", CKR_GENERAL_ERROR},
                                                 {"1111111111111109", CKR_GENERAL_ERROR},
                                                 {"1111111111030302", CKR_DATA_INVALID}};
  for (const auto& [lastBlock, result] : cases) {
    const Bytes cipher = Encrypt(CKM_DES_CBC, key, Concat({Counting(8), Hex(lastBlock)})).bytes;
    Bytes out(16, 0xAA);
    CK_ULONG size = out.size();
    const auto decrypt = Create(&AlgFactory::CreateDecrypt, CKM_DES_CBC_PAD, key);
    EXPECT_EQ(decrypt->Execute(cipher, {out.data(), &size}), result);
    EXPECT_EQ(out, Bytes(16));
  }
  EXPECT_EQ(Decrypt(CKM_DES_CBC_PAD, key, {}), CKR_ARGUMENTS_BAD);
}

TEST_P(CipherTest, APartialBlockIsAnErrorAndNeverDropped) {
  const ObjPtr key = Placed(SecretKey(CKK_AES, Counting(16)));
  for (const CK_MECHANISM_TYPE type : {CKM_AES_ECB, CKM_AES_CBC, CKM_AES_CBC_PAD}) {
    EXPECT_EQ(Decrypt(type, key, Counting(35)), CKR_DATA_LEN_RANGE);
    EXPECT_EQ(InPieces(*Create(&AlgFactory::CreateDecrypt, type, key), Counting(35)),
              CKR_DATA_LEN_RANGE);
  }
}

TEST_P(CipherTest, AShortIvIsFilledWithZerosAndAMalformedOneRefused) {
  const ObjPtr key = Placed(SecretKey(CKK_AES, Counting(16)));
  const Bytes filled = Concat({Counting(3), Bytes(13)});
  EXPECT_EQ(Encrypt({CKM_AES_CBC, Counting(3)}, key, Counting(32)),
            Encrypt({CKM_AES_CBC, filled}, key, Counting(32)).bytes);
  EXPECT_EQ(Encrypt({CKM_AES_CBC, Counting(257)}, key, {}), CKR_MECHANISM_PARAM_INVALID);
  EXPECT_EQ(InitResult(&AlgFactory::CreateEncrypt, {CKM_AES_CBC, nullptr, 16}, key),
            CKR_MECHANISM_PARAM_INVALID);
}

RUN_IN_BOTH_PLACES(CipherTest);

using SoftCipherTest = MechanismTest;

TEST_F(SoftCipherTest, RefusesKeysAndParametersThatDoNotFit) {
  const struct {
    Mechanism mechanism;
    size_t keySize;
    CK_RV result;
  } cases[] = {{CKM_DES_ECB, 16, CKR_KEY_SIZE_RANGE},
               {CKM_DES3_CBC, 8, CKR_KEY_SIZE_RANGE},
               {CKM_AES_ECB, 20, CKR_KEY_SIZE_RANGE},
               {CKM_AES_ECB, 16, CKR_OK},
               {CKM_RC4, 4, CKR_KEY_SIZE_RANGE},
               {CKM_RC4, 257, CKR_KEY_SIZE_RANGE},
               {{CKM_RC2_ECB, Rc2Parameter(40)}, 0, CKR_KEY_SIZE_RANGE},
               {{CKM_RC2_ECB, Rc2Parameter(40)}, 129, CKR_KEY_SIZE_RANGE},
               {{CKM_RC2_ECB, Counting(2)}, 8, CKR_MECHANISM_PARAM_INVALID},
               {{CKM_RC2_CBC, Counting(8)}, 8, CKR_MECHANISM_PARAM_INVALID}};
  for (const auto& [mechanism, keySize, result] : cases) {
    EXPECT_EQ(Encrypt(mechanism, SecretKey(CKK_GENERIC_SECRET, Counting(keySize)), {}), result)
        << mechanism.type << " with " << keySize;
  }
  EXPECT_EQ(Encrypt(CKM_AES_ECB, EmptyPair(CKK_RSA).privateKey, {}), CKR_GENERAL_ERROR);
}

TEST_F(SoftCipherTest, PaddedModesKeepTheLastWholeBlockForFinal) {
  const ObjPtr key = SecretKey(CKK_DES, Counting(8));
  for (const auto& [in, expected] : {std::pair{0, 0ul}, {8, 0}, {16, 8}, {23, 8}, {24, 16}}) {
    CK_ULONG size = 99;
    const auto alg = Create(&AlgFactory::CreateEncrypt, CKM_DES_CBC_PAD, key);
    EXPECT_EQ(alg->Update(Counting(in), {nullptr, &size}), CKR_OK);
    EXPECT_EQ(size, expected) << in;
  }
}

TEST_F(SoftCipherTest, OutputMayOverlapTheInputAtAnyOffset) {
  const ObjPtr key = SecretKey(CKK_AES, Counting(16));
  const Bytes cipher = Encrypt(CKM_AES_CBC, key, Counting(64)).bytes;
  for (const size_t offset : {3, 20, 37}) {
    Bytes memory = Concat({Bytes(20), cipher, Bytes(20)});
    CK_ULONG size = 64;
    const auto alg = Create(&AlgFactory::CreateDecrypt, CKM_AES_CBC, key);
    EXPECT_EQ(alg->Execute({&memory[20], 64}, {&memory[offset], &size}), CKR_OK);
    EXPECT_EQ(ToBytes({&memory[offset], 64}), Counting(64));
  }
}

}  // namespace
}  // namespace zorv::test
