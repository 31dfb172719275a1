#pragma once

#include <memory>

#include "base/win32.h"
#include "tokmod/mechanisms/digest/hash.h"

namespace zorv::tokmod {

// One HCRYPTHASH: a digest in software, the 36 bytes of an SSL3 SHAMD5 value that the caller
// sets, or an HMAC over a session key. It has no lock; its context's mutex covers it.
class CCspHash {
 public:
  // NTE_BAD_ALGID for an algorithm that the provider does not hash.
  [[nodiscard]] HRESULT Create(ALG_ID algorithm);
  // For CALG_HMAC, whose digest HP_HMAC_INFO chooses; `key` is the value of its session key.
  void CreateHmac(SecureBytes key);

  ALG_ID algorithm() const { return algorithm_; }
  size_t size() const { return size_; }
  // The hash as a caller's handle.
  HCRYPTHASH handle() const { return reinterpret_cast<HCRYPTHASH>(this); }

  [[nodiscard]] HRESULT HashData(ByteView data);
  // Finishes the hash; later calls give the same value.
  [[nodiscard]] HRESULT GetValue(SecureBytes& value);
  [[nodiscard]] HRESULT SetValue(ByteView value);
  [[nodiscard]] HRESULT SetHmacInfo(const HMAC_INFO& info);
  // NTE_BAD_HASH_STATE when it was closed before.
  [[nodiscard]] HRESULT Close();

 private:
  enum class State { kClosed, kCreated, kHashing, kFinal };

  bool IsHmac() const { return algorithm_ == CALG_HMAC; }
  void StartHmac();
  SecureBytes PaddedHmacKey(uint8_t pad) const;

  ALG_ID algorithm_ = 0;
  size_t size_ = 0;
  State state_ = State::kClosed;
  SecureBytes value_;
  std::unique_ptr<Hash> digest_;  // None for SSL3 SHAMD5, and for an HMAC until HP_HMAC_INFO.
  SecureBytes hmacKey_;
  bool customPads_ = false;  // HP_HMAC_INFO named inner or outer strings of its own.
};

}  // namespace zorv::tokmod
