#pragma once

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace zorv {

// Zeroes memory in a way that the optimiser cannot drop.
inline void Wipe(void* data, size_t size) {
  if (size == 0) return;
  std::memset(data, 0, size);
  asm volatile("" : : "r"(data) : "memory");
}

inline void Wipe(MutableByteView bytes) { Wipe(bytes.data(), bytes.size()); }

// Zeroes a string's whole buffer and empties it.
template <typename Char, typename Traits, typename Allocator>
void Wipe(std::basic_string<Char, Traits, Allocator>& text) {
  text.resize(text.capacity());
  Wipe(text.data(), text.size() * sizeof(Char));
  text.clear();
}

// Takes a time that depends only on the lengths.
[[nodiscard]] inline bool ConstantTimeEqual(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  volatile uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

template <typename T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) {}

  T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* data, size_t count) {
    Wipe(data, count * sizeof(T));
    std::allocator<T>().deallocate(data, count);
  }
  bool operator==(const WipingAllocator&) const = default;
};

// Key material. Every buffer that it has used is wiped on release.
using SecureBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

inline SecureBytes ToSecureBytes(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

// Key material of a fixed size, zero at first.
template <size_t Size>
struct SecureArray : std::array<uint8_t, Size> {
  SecureArray() : std::array<uint8_t, Size>{} {}
  SecureArray(const SecureArray&) = default;
  SecureArray& operator=(const SecureArray&) = default;
  ~SecureArray() { Wipe(this->data(), Size); }
};

// A PIN or password. Short texts live inside the object, so the allocator alone is not enough.
template <typename Char>
class BasicSecureString
    : public std::basic_string<Char, std::char_traits<Char>, WipingAllocator<Char>> {
  using Base = std::basic_string<Char, std::char_traits<Char>, WipingAllocator<Char>>;

 public:
  using Base::Base;
  using Base::operator=;
  BasicSecureString(const BasicSecureString&) = default;
  BasicSecureString& operator=(const BasicSecureString&) = default;
  ~BasicSecureString() { Wipe(*this); }
};

using SecureString = BasicSecureString<char>;
using SecureWString = BasicSecureString<wchar_t>;

}  // namespace zorv
