#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zorv {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
using MutableByteView = std::span<uint8_t>;

inline ByteView AsBytes(const void* data, size_t size) {
  return {static_cast<const uint8_t*>(data), size};
}

inline ByteView AsBytes(std::string_view text) { return AsBytes(text.data(), text.size()); }

inline std::string_view AsText(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The memory of a number or a plain record.
template <typename T>
requires std::is_trivially_copyable_v<T> ByteView BytesOf(const T& value) {
  return AsBytes(&value, sizeof value);
}

inline Bytes ToBytes(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

inline bool Equal(ByteView a, ByteView b) { return std::ranges::equal(a, b); }

template <typename Container>
void Append(Container& to, ByteView bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

template <typename Container = Bytes>
Container Concat(std::initializer_list<ByteView> parts) {
  Container whole;
  for (ByteView part : parts) Append(whole, part);
  return whole;
}

template <typename Container = Bytes>
Container Reversed(ByteView bytes) {
  return {bytes.rbegin(), bytes.rend()};
}

// The significant bytes of a big-endian number; none for zero.
inline ByteView StripLeadingZeros(ByteView number) {
  return {std::ranges::find_if(number, [](uint8_t byte) { return byte != 0; }), number.end()};
}

// A big-endian number widened to `size` bytes. A longer one is returned whole.
template <typename Container = Bytes>
Container PadLeft(ByteView number, size_t size) {
  Container padded(std::max(size, number.size()));
  std::ranges::copy_backward(number, padded.end());
  return padded;
}

}  // namespace zorv
