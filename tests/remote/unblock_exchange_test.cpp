#include "regdesk/remote/unblock_exchange.h"

#include <gtest/gtest.h>

#include "regdesk/remote/encoding.h"
#include "settings.h"

#include <openssl/des.h>

namespace zorv::regdesk {
namespace {

constexpr std::string_view kSerial = "0123456789ABCDEF", kDigits = "0123456789";

// Two-key triple DES in ECB mode, by OpenSSL's own block function, as the service computes it.
std::string Seal(std::string_view plain) {
  DES_key_schedule k1, k2;
  auto* key = reinterpret_cast<DES_cblock*>(const_cast<uint8_t*>(settings::kUnblockKey.data()));
  DES_set_key_unchecked(&key[0], &k1);
  DES_set_key_unchecked(&key[1], &k2);
  Bytes blocks(plain.begin(), plain.end());
  for (size_t i = 0; i < blocks.size(); i += 8) {
    auto* block = reinterpret_cast<DES_cblock*>(&blocks[i]);
    DES_ecb2_encrypt(block, block, &k1, &k2, DES_ENCRYPT);
  }
  return Base64Encode(blocks);
}

// The service's answer: the sealed PIN, "#", and bytes it leaves unused, sealed again.
std::string Answer(std::string_view innerPlain) {
  std::string inner = Seal(innerPlain) + "#";
  inner.resize((inner.size() + 7) / 8 * 8, '0');
  return Seal(inner);
}

TEST(UnblockExchangeTest, PublishedVectorBothWays) {
  EXPECT_EQ(BuildUnblockRequest(settings::kUnblockKey, kSerial, kDigits),
            "O/0zVahYL16UsODO4vnZgSsUvi5/9FvbqkjOWvQ9Umk=");
  const std::optional<SecureString> pin =
      ParseUnblockAnswer(settings::kUnblockKey, "a6xjx04WWSRQcw0vUNjJUHk0b+qcYS+fYgrXLWsxItE=");
  ASSERT_TRUE(pin);
  EXPECT_EQ(std::string_view(*pin), "13572468");
  EXPECT_EQ(std::string_view(*ParseUnblockAnswer(
                settings::kUnblockKey, Answer("13572468\x08\x08\x08\x08\x08\x08\x08\x08"))),
            "13572468");
}

TEST(UnblockExchangeTest, AnswersThatWouldCostAnSoTryAreRefused) {
  using namespace std::string_view_literals;
  const struct {
    const char* what;
    std::string answer;
  } refused[] = {
      {"empty", ""},
      {"not base64", "a6xjx04WWSRQcw0v!NjJUHk0b+qcYS+fYgrXLWsxItE="},
      {"not whole blocks", Base64Encode(AsBytes("seven!!"sv))},
      {"no separator", Seal("ABCDEFGHABCDEFGH")},
      {"separator first", Seal("#ABCDEFGHIJKLMNO")},
      {"wrong padding", Answer("1357246\x02"sv)},
      {"padding above 8", Answer("1357246\x09"sv)},
      {"empty PIN", Answer("\x08\x08\x08\x08\x08\x08\x08\x08"sv)},
      {"three blocks", Answer("135724681357246813572468")},
  };
  for (const auto& [what, answer] : refused) {
    EXPECT_FALSE(ParseUnblockAnswer(settings::kUnblockKey, answer)) << what;
  }
}

TEST(UnblockExchangeTest, PaddingOfZeroKeepsEveryByte) {
  const std::optional<SecureString> pin =
      ParseUnblockAnswer(settings::kUnblockKey, Answer(std::string_view("1357246\0", 8)));
  ASSERT_TRUE(pin);
  EXPECT_EQ(std::string_view(*pin), "1357246");
}

TEST(EncodingTest, CrcAndBase64) {
  EXPECT_EQ(Crc32(AsBytes(std::string_view("abc"))), 0xCADBBE3Du);
  const struct {
    std::string_view bytes, text;
  } pairs[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}};
  for (const auto& [bytes, text] : pairs) {
    EXPECT_EQ(Base64Encode(AsBytes(bytes)), text);
    EXPECT_EQ(AsText(*Base64Decode(text)), bytes) << text;
  }
  EXPECT_EQ(AsText(*Base64Decode("YW")), "");
  EXPECT_EQ(AsText(*Base64Decode("YWJjZA")), "abc");
  EXPECT_FALSE(Base64Decode("YW*j"));
}

}  // namespace
}  // namespace zorv::regdesk
