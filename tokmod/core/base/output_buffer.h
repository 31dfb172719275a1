#pragma once

#include "base/bytes.h"
#include "base/secure_memory.h"
#include "include/cryptoki.h"
#include "tokmod/core/base/result.h"

namespace zorv::tokmod {

// A caller's buffer with its in-out length: a null buffer asks for the size, and a short one is
// told the size and gets kBufferTooSmall. Passed by value. The length is a DWORD as well.
class OutputBuffer {
 public:
  // No output at all, for operations that make none.
  OutputBuffer() = default;
  OutputBuffer(void* data, CK_ULONG* size)
      : data_(static_cast<uint8_t*>(data)), size_(size), capacity_(data && size ? *size : 0) {}

  bool HasLength() const { return size_ != nullptr; }
  bool IsQuery() const { return data_ == nullptr; }

  // Reports `size`, and when there is room runs `write(MutableByteView) -> CK_RV` on that many
  // bytes. A query or a short buffer therefore consumes nothing.
  template <typename Write>
  [[nodiscard]] CK_RV Fill(size_t size, Write write) const {
    if (!size_) return CKR_ARGUMENTS_BAD;
    *size_ = size;
    if (IsQuery()) return CKR_OK;
    if (capacity_ < size) return kBufferTooSmall;
    return write(MutableByteView(data_, size));
  }

  // From inside Fill's `write`, when it used less than it was given.
  void Shorten(size_t size) const { *size_ = size; }

  // Hands out bytes that are at hand.
  [[nodiscard]] CK_RV Put(ByteView bytes) const {
    return Fill(bytes.size(), [&](MutableByteView to) {
      std::ranges::copy(bytes, to.begin());
      return CKR_OK;
    });
  }

  // For a result whose size is known only afterwards: asks for room for `bound` bytes, then hands
  // out what `make(SecureBytes&) -> CK_RV` made. A failure leaves the buffer untouched.
  template <typename Make>
  [[nodiscard]] CK_RV PutAtMost(size_t bound, Make make) const {
    return Fill(bound, [&](MutableByteView) {
      SecureBytes made;
      const CK_RV result = make(made);
      return result == CKR_OK ? Put(made) : result;
    });
  }

 private:
  uint8_t* data_ = nullptr;
  CK_ULONG* size_ = nullptr;
  size_t capacity_ = 0;
};

// The caller's side of the same rule: runs `produce(OutputBuffer) -> CK_RV` once for the size and
// once for the bytes. A failure leaves `bytes` empty.
template <typename Container, typename Produce>
[[nodiscard]] CK_RV CollectOutput(Container& bytes, Produce produce) {
  CK_ULONG size = 0;
  CK_RV result = produce(OutputBuffer(nullptr, &size));
  if (result == CKR_OK) {
    bytes.resize(std::max<size_t>(size, 1));  // An empty vector's null would ask again.
    result = produce(OutputBuffer(bytes.data(), &size));
  }
  bytes.resize(result == CKR_OK ? size : 0);
  return result;
}

}  // namespace zorv::tokmod
