#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/secure_memory.h"

// Arrays of 32-bit words, least significant first. A result may be one of the operands.
namespace zorv::tokmod {

using Limb = uint32_t;
using DoubleLimb = uint64_t;
inline constexpr int kLimbBits = 32;

// Returns the carry.
inline Limb AddLimbs(Limb* sum, const Limb* a, const Limb* b, size_t count) {
  DoubleLimb carry = 0;
#pragma GCC unroll 8
  for (size_t i = 0; i < count; ++i, carry >>= kLimbBits) {
    carry += DoubleLimb{a[i]} + b[i];
    sum[i] = static_cast<Limb>(carry);
  }
  return static_cast<Limb>(carry);
}

// Returns the borrow.
inline Limb SubLimbs(Limb* difference, const Limb* a, const Limb* b, size_t count) {
  int64_t borrow = 0;
#pragma GCC unroll 8
  for (size_t i = 0; i < count; ++i, borrow >>= kLimbBits) {
    borrow += int64_t{a[i]} - b[i];
    difference[i] = static_cast<Limb>(borrow);
  }
  return static_cast<Limb>(-borrow);
}

// sum += a * factor; returns the limb that does not fit.
inline Limb MulAddLimbs(Limb* sum, const Limb* a, size_t count, Limb factor) {
  DoubleLimb carry = 0;
#pragma GCC unroll 8
  for (size_t i = 0; i < count; ++i, carry >>= kLimbBits) {
    carry += DoubleLimb{a[i]} * factor + sum[i];
    sum[i] = static_cast<Limb>(carry);
  }
  return static_cast<Limb>(carry);
}

// `product` starts as zeros, has room for both counts, and is not an operand.
inline void MulLimbs(Limb* product, const Limb* a, size_t aCount, const Limb* b, size_t bCount) {
  for (size_t i = 0; i < bCount; ++i)
    product[i + aCount] = MulAddLimbs(product + i, a, aCount, b[i]);
}

inline int CompareLimbs(const Limb* a, const Limb* b, size_t count) {
  while (count--) {
    if (a[count] != b[count]) return a[count] < b[count] ? -1 : 1;
  }
  return 0;
}

// A growing array that wipes itself. A product of two 256-bit numbers needs no heap.
class LimbVector {
 public:
  LimbVector() = default;
  LimbVector(const LimbVector& other) { *this = other; }
  LimbVector& operator=(const LimbVector& other) {
    if (this == &other) return *this;
    Resize(other.size_);
    std::copy_n(other.Data(), size_, Data());
    return *this;
  }
  ~LimbVector() { Wipe(inline_, sizeof inline_); }

  size_t Size() const { return size_; }
  Limb* Data() { return heap_.empty() ? inline_ : heap_.data(); }
  const Limb* Data() const { return heap_.empty() ? inline_ : heap_.data(); }
  Limb& operator[](size_t index) { return Data()[index]; }
  Limb operator[](size_t index) const { return Data()[index]; }

  // New limbs are zero.
  void Resize(size_t size) {
    if (size > std::max(kInlineLimbs, heap_.size())) {
      if (heap_.empty()) heap_.assign(inline_, inline_ + size_);
      heap_.resize(size);
    }
    for (Limb* limbs = Data(); size_ < size;) limbs[size_++] = 0;
    size_ = size;
  }

  void DropLeadingZeros() {
    for (const Limb* limbs = Data(); size_ > 0 && limbs[size_ - 1] == 0;) --size_;
  }

 private:
  static constexpr size_t kInlineLimbs = 18;

  size_t size_ = 0;
  Limb inline_[kInlineLimbs];
  std::vector<Limb, WipingAllocator<Limb>> heap_;
};

}  // namespace zorv::tokmod
