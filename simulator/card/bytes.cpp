#include "simulator/card/bytes.h"

#include <cstdio>
#include <stdexcept>

namespace zorv::simulator {

Bytes operator+(Bytes left, const Bytes& right) {
  for (uint8_t byte : right) left.push_back(byte);
  return left;
}

Bytes Slice(const Bytes& bytes, size_t offset, size_t size) {
  if (offset > bytes.size() || size > bytes.size() - offset) throw std::out_of_range("too short");
  return {bytes.begin() + offset, bytes.begin() + offset + size};
}

Bytes Slice(const Bytes& bytes, size_t offset) {
  return Slice(bytes, offset, bytes.size() - offset);
}

uint32_t Number(const Bytes& bytes, size_t offset, size_t size) {
  uint32_t number = 0;
  for (uint8_t byte : Slice(bytes, offset, size)) number = number << 8 | byte;
  return number;
}

Bytes Encode(uint32_t number, size_t size) {
  Bytes bytes(size);
  for (; size > 0; number >>= 8) bytes[--size] = number & 0xFF;
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  std::string text(2 * bytes.size(), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) std::snprintf(&text[2 * i], 3, "%02X", bytes[i]);
  return text;
}

Bytes FromHex(const std::string& text) {
  if (text.size() % 2 || text.find_first_not_of("0123456789ABCDEFabcdef") != text.npos) {
    throw std::invalid_argument("not hexadecimal: " + text);
  }
  Bytes bytes;
  for (size_t i = 0; i < text.size(); i += 2) bytes.push_back(std::stoi(text.substr(i, 2), {}, 16));
  return bytes;
}

}  // namespace zorv::simulator
