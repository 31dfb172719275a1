/*
 * Checks the AES code against published vectors, then the zero-filled ECB form built on it, and
 * last the hex text in which proxy passwords are stored. Each layer uses the one before, so the
 * first test that fails points to the layer at fault.
 */
#include "tokdesk/common/aes.h"

#include <gtest/gtest.h>

#include "settings.h"
#include "tests/support/environment.h"
#include "tokdesk/common/proxy_settings.h"

namespace zorv::desk {
namespace {

using test::Hex;

// Sixteen characters, so this selects AES with a 128-bit key.
const ByteView kKey = AsBytes("0123456789ABCDEF");

TEST(AesTest, MatchesFips197AppendixC) {
  const Bytes key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const Bytes plain = Hex("00112233445566778899aabbccddeeff");
  const std::pair<size_t, const char*> vectors[] = {{16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                                                    {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                                                    {32, "8ea2b7ca516745bfeafc49904b496089"}};
  AesContext context;
  // One 32-byte key serves all three sizes through its first 16, 24 or 32 bytes. The context is
  // used again each time, so setting a key must replace everything left from the one before. The
  // block is changed in place, which is why decrypting it must give the plain text back.
  for (const auto& [keySize, cipher] : vectors) {
    ASSERT_TRUE(AesSetKey(context, ByteView(key).first(keySize)));
    Bytes block = plain;
    AesEncryptBlock(context, std::span(block).first<kAesBlockSize>());
    EXPECT_EQ(block, Hex(cipher));
    AesDecryptBlock(context, std::span(block).first<kAesBlockSize>());
    EXPECT_EQ(block, plain);
  }
  // 20 bytes is not an AES key size.
  EXPECT_FALSE(AesSetKey(context, ByteView(key).first(20)));
}

// 17 bytes are filled up to 32 and come back as 17, while 16 bytes get no extra block. Decrypting
// stops at the first zero, so 01 00 02 returns as 01: the form suits text, not data that may
// contain zeros.
TEST(AesTest, EcbFillsWithZerosAndEndsAtTheFirst) {
  EXPECT_EQ(AesEcbEncrypt(kKey, AsBytes("secret")), Hex("4B288DEA12C99057F38F9C80D03FCD70"));
  EXPECT_EQ(AesEcbEncrypt(kKey, Bytes(16, 1))->size(), 16u);
  EXPECT_EQ(AesEcbDecrypt(kKey, *AesEcbEncrypt(kKey, Bytes(17, 1))), SecureBytes(17, 1));
  EXPECT_EQ(AesEcbDecrypt(kKey, *AesEcbEncrypt(kKey, Hex("01 00 02"))), SecureBytes{1});
  EXPECT_FALSE(AesEcbEncrypt(kKey, {}));
  EXPECT_FALSE(AesEcbDecrypt(kKey, Bytes(15)));
}

TEST(AesTest, ProxyPasswordsSurviveTheirStoredForm) {
  // The known cipher text holds only if the build uses the test's key; the round trip below holds
  // for any key.
  if (Equal(AsBytes(settings::kProxyPasswordKey), kKey)) {
    EXPECT_EQ(EncodeProxyPassword(L"secret"), L"4B288DEA12C99057F38F9C80D03FCD70");
    EXPECT_EQ(*DecodeProxyPassword(L"4be5a722f4a052a1fd472b5de02879ae"), L"secret");
  }
  EXPECT_EQ(*DecodeProxyPassword(EncodeProxyPassword(L"mật khẩu dài hơn")), L"mật khẩu dài hơn");
  EXPECT_EQ(EncodeProxyPassword(L""), L"");
  // 32 hex digits are one block. 33 are no whole bytes, 34 are 17 bytes and so no whole block, and
  // Z is no hex digit.
  const std::wstring block(32, L'A');
  for (const std::wstring& bad : {block + L"A", block + L"AA", std::wstring(32, L'Z')}) {
    EXPECT_FALSE(DecodeProxyPassword(bad));
  }
}

}  // namespace
}  // namespace zorv::desk
