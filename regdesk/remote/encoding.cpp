#include "regdesk/remote/encoding.h"

#include <openssl/evp.h>

namespace zorv::regdesk {

uint32_t Crc32(ByteView bytes) {
  constexpr uint32_t kPolynomial = 0xEDB88320;
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? kPolynomial : 0);
  }
  return crc;
}

std::string Base64Encode(ByteView bytes) {
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  EVP_EncodeBlock(reinterpret_cast<uint8_t*>(text.data()), bytes.data(), bytes.size());
  return text;
}

std::optional<SecureBytes> Base64Decode(std::string_view text) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  SecureBytes bytes;
  for (int padding = 0; padding == 0 && text.size() >= 4; text.remove_prefix(4)) {
    uint32_t group = 0;
    for (char character : text.substr(0, 4)) {
      const size_t value = character == '=' ? 0 : kAlphabet.find(character);
      if (value == kAlphabet.npos) return {};
      padding += character == '=';
      group = group << 6 | value;
    }
    for (int i = 0; i < 3 - padding; ++i) bytes.push_back(group >> (16 - 8 * i) & 0xFF);
  }
  return bytes;
}

}  // namespace zorv::regdesk
