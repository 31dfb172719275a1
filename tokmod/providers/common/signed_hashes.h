#pragma once

#include <optional>
#include <string_view>

#include "base/win32_handles.h"
#include "tokmod/mechanisms/digest/hash.h"

namespace zorv::tokmod {

// The hashes that the providers sign with a DigestInfo (MD2, MD5, SHA-1 and SHA-256/384/512), by
// CryptoAPI's identifier or by CNG's exact name; null for any other.
const HashAlgorithm* FindHash(ALG_ID algorithm);
const HashAlgorithm* FindHashByName(std::wstring_view name);

// What PKCS#1 v1.5 signs for a digest: its DigestInfo, or for CALG_SSL3_SHAMD5 the 36 bytes
// themselves. Nothing for another algorithm, or for a digest of the wrong length.
std::optional<Bytes> EncodeDigestToSign(ALG_ID algorithm, ByteView digest);

}  // namespace zorv::tokmod
