#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The simulator shares no code with the library, so that the two check each other.
namespace zorv::simulator {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

Bytes operator+(Bytes left, const Bytes& right);

// Throws std::out_of_range when the bytes are too short.
Bytes Slice(const Bytes& bytes, size_t offset, size_t size);
Bytes Slice(const Bytes& bytes, size_t offset);

// Big-endian.
uint32_t Number(const Bytes& bytes, size_t offset, size_t size);
Bytes Encode(uint32_t number, size_t size);

std::string ToHex(const Bytes& bytes);
// Throws std::invalid_argument for anything but pairs of digits.
Bytes FromHex(const std::string& text);

}  // namespace zorv::simulator
