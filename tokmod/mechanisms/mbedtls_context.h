#pragma once

#include <mbedtls/bignum.h>

#include "base/bytes.h"
#include "base/secure_memory.h"

namespace zorv::tokmod {

// An mbed TLS structure with its init and free functions. Freeing also wipes it.
template <typename Context, auto Init, auto Free>
class MbedtlsContext {
 public:
  MbedtlsContext() { Init(&context_); }
  MbedtlsContext(const MbedtlsContext&) = delete;
  MbedtlsContext& operator=(const MbedtlsContext&) = delete;
  ~MbedtlsContext() { Free(&context_); }

  Context* Get() { return &context_; }
  Context* operator->() { return &context_; }
  const Context* operator->() const { return &context_; }

  void Reset() {
    Free(&context_);
    Init(&context_);
  }

 private:
  Context context_;
};

using Mpi = MbedtlsContext<mbedtls_mpi, mbedtls_mpi_init, mbedtls_mpi_free>;

// From big-endian bytes. False when the number is too long or memory is short.
[[nodiscard]] inline bool ReadMpi(mbedtls_mpi& number, ByteView bytes) {
  return mbedtls_mpi_read_binary(&number, bytes.data(), bytes.size()) == 0;
}

// Big-endian, without leading zeros.
inline SecureBytes MpiBytes(const mbedtls_mpi& number) {
  SecureBytes bytes(mbedtls_mpi_size(&number));
  mbedtls_mpi_write_binary(&number, bytes.data(), bytes.size());  // Fails only for want of room.
  return bytes;
}

}  // namespace zorv::tokmod
