/*
 * Checks the helpers for bytes, checksums, hex, formatted text and the registry against literal
 * values, each test standing alone and the last one working on a key under HKEY_CURRENT_USER.
 */
#include <gtest/gtest.h>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/crc32.h"
#include "base/hex.h"
#include "base/registry_key.h"
#include "base/text_format.h"
#include "tests/support/environment.h"

namespace zorv::test {
namespace {

TEST(Base, FieldsRoundTripAndAShortReadConsumesNothing) {
  const Bytes bytes = ByteWriter().Be16(0x0102).Le32(0x06050403).Field(AsBytes("a"), 3).Take();
  ASSERT_EQ(bytes, Hex("0102 03040506 610000"));

  ByteReader in(bytes);
  uint16_t first;
  uint32_t second;
  ASSERT_TRUE(in.Be16(first) && in.Le32(second));
  EXPECT_EQ(first, 0x0102);
  EXPECT_EQ(second, 0x06050403u);
  // Three bytes are left, one too few for a Be32, and SIZE_MAX would wrap a check that adds it to
  // the position. Neither refusal may move the reader.
  EXPECT_FALSE(in.Be32(second));
  EXPECT_FALSE(in.Skip(SIZE_MAX));
  EXPECT_EQ(in.Remaining(), 3u);
}

// The check value of the CRC catalogue, and RFC 1952's value for no bytes.
TEST(Base, Crc32IsTheChecksumOfIso3309) {
  EXPECT_EQ(Crc32(AsBytes(std::string_view("123456789"))), 0xCBF43926u);
  EXPECT_EQ(Crc32({}), 0u);
}

TEST(Base, HexTakesEitherCaseAndRefusesOtherCharacters) {
  EXPECT_EQ(BytesToHex(Bytes{0x00, 0xAB}), "00AB");
  EXPECT_EQ(HexToBytes("0aFfc"), (Bytes{0x0A, 0xFF}));
  EXPECT_FALSE(HexToBytes("0g"));
}

TEST(Base, ATranslationThatDoesNotFitItsArgumentsGivesTheEnglishText) {
  const struct {
    const wchar_t *translated, *expected;
  } cases[] = {
      {L"%s: %d%%", L"Demo: 171%"},
      {L"%s", L"Demo"},
      {L"%s 0x%08lX", L"Demo 0x000000AB"},
      {L"%d %s", L"Demo has 171"},
      {L"%n", L"Demo has 171"},
      {L"%s %d %s", L"Demo has 171"},
      {L"100%", L"Demo has 171"},
      {L"%999999999s", L"Demo has 171"},
  };
  for (const auto& [translated, expected] : cases) {
    // A translation may leave out the last argument, as "%s" does, but must take them in order and
    // by kind: the swapped "%d %s" falls back to "Demo has 171".
    EXPECT_EQ(FormatText(translated, L"%s has %d", {L"Demo", 171}), expected);
  }
}

TEST(Base, RegistryValuesAreTypedAndNeedNoTerminator) {
  const RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, L"Software\\BaseTest");
  ASSERT_TRUE(key.WriteDword(L"number", 7));
  // Written past RegistryKey to leave out the terminator: six bytes are three UTF-16 characters,
  // hence "abc".
  RegSetValueExW(key.Get(), L"text", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"abcdef"), 6);

  EXPECT_EQ(key.ReadText(L"text"), L"abc");
  EXPECT_EQ(key.ReadDword(L"number"), 7u);
  EXPECT_FALSE(key.ReadText(L"number"));
  EXPECT_FALSE(key.ReadDword(L"text"));
  EXPECT_FALSE(RegistryKey::Open(HKEY_CURRENT_USER, L"Software\\Missing").ReadText(L"text"));
}

}  // namespace
}  // namespace zorv::test
