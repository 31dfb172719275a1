#pragma once

#include "base/bytes.h"
#include "base/win32_handles.h"

// The installed library's CryptoAPI provider, reached through advapi32 as every application
// reaches it.
namespace zorv::test {

inline constexpr char kProviderName[] = "ZORV-CA Kel PKI Token CSP v1.0";

inline void ReleaseProvider(HCRYPTPROV provider) { CryptReleaseContext(provider, 0); }
using Provider = UniqueResource<HCRYPTPROV, ReleaseProvider>;
using Key = UniqueResource<HCRYPTKEY, CryptDestroyKey>;
using HashObject = UniqueResource<HCRYPTHASH, CryptDestroyHash>;

// Null and GetLastError() on failure.
Provider Acquire(const char* container, DWORD flags = 0);

// A signature as CryptoAPI gives it, little-endian; empty on failure.
Bytes SignDigest(HCRYPTPROV provider, ALG_ID algorithm, ByteView data, DWORD keySpec);
Bytes ExportBlob(HCRYPTPROV provider, HCRYPTKEY key, DWORD blobType, HCRYPTKEY wrapping = 0);

}  // namespace zorv::test
