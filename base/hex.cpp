/*
 * Converts bytes to hexadecimal text and back, with DigitValue serving both to check a character
 * and to decode it.
 */
#include "base/hex.h"

namespace zorv {
namespace {

int DigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

}  // namespace

std::string BytesToHex(ByteView bytes) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * bytes.size());
  for (uint8_t byte : bytes) text += {kDigits[byte >> 4], kDigits[byte & 0x0F]};
  return text;
}

std::optional<Bytes> HexToBytes(std::string_view text) {
  // The whole text is checked first, an odd last character included, so no -1 can reach the shift
  // below. An empty text passes and gives empty bytes, not nothing.
  if (std::ranges::any_of(text, [](char digit) { return DigitValue(digit) < 0; })) return {};
  Bytes bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(DigitValue(text[2 * i]) << 4 | DigitValue(text[2 * i + 1]));
  }
  return bytes;
}

}  // namespace zorv
