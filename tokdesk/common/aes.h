#pragma once

#include <array>
#include <optional>

#include "base/secure_memory.h"

// AES (FIPS 197) for the two programs' stored settings. Its table look-ups depend on the key, so it
// is not for secrets that must withstand a timing attack.
namespace zorv::desk {

inline constexpr size_t kAesBlockSize = 16;

struct AesContext {
  ~AesContext() { Wipe(this, sizeof *this); }

  std::array<uint32_t, 64> encRoundKeys = {};
  std::array<uint32_t, 64> decRoundKeys = {};
  int rounds = 0;
};

// False, leaving the context as it was, unless the key has 16, 24 or 32 bytes.
[[nodiscard]] bool AesSetKey(AesContext& context, ByteView key);

// In place.
void AesEncryptBlock(const AesContext& context, std::span<uint8_t, kAesBlockSize> block);
void AesDecryptBlock(const AesContext& context, std::span<uint8_t, kAesBlockSize> block);

// Fills the last block with zeros. Nothing for empty data or a bad key.
std::optional<Bytes> AesEcbEncrypt(ByteView key, ByteView data);

// The plaintext ends at its first zero byte. Nothing for a bad key, or unless the data are one or
// more whole blocks.
std::optional<SecureBytes> AesEcbDecrypt(ByteView key, ByteView data);

}  // namespace zorv::desk
