#pragma once

#include "base/win32_handles.h"

// The CryptoAPI provider interface, which MinGW does not declare. Each export is exported by its
// undecorated name and a fixed ordinal (tokmod.def).
extern "C" {
// The callbacks that CryptoAPI offers a provider, none of which this one uses.
struct CspCallbackTable;

BOOL WINAPI CPAcquireContext(HCRYPTPROV* provider, LPCSTR container, DWORD flags,
                             CspCallbackTable* table);
BOOL WINAPI CPReleaseContext(HCRYPTPROV provider, DWORD flags);
BOOL WINAPI CPSetProvParam(HCRYPTPROV provider, DWORD parameter, const BYTE* data, DWORD flags);
BOOL WINAPI CPGetProvParam(HCRYPTPROV provider, DWORD parameter, BYTE* data, DWORD* length,
                           DWORD flags);
BOOL WINAPI CPEncrypt(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags,
                      BYTE* data, DWORD* length, DWORD capacity);
BOOL WINAPI CPDecrypt(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags,
                      BYTE* data, DWORD* length);
BOOL WINAPI CPCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags,
                         HCRYPTHASH* hash);
BOOL WINAPI CPHashData(HCRYPTPROV provider, HCRYPTHASH hash, const BYTE* data, DWORD length,
                       DWORD flags);
BOOL WINAPI CPSetHashParam(HCRYPTPROV provider, HCRYPTHASH hash, DWORD parameter, const BYTE* data,
                           DWORD flags);
BOOL WINAPI CPGetHashParam(HCRYPTPROV provider, HCRYPTHASH hash, DWORD parameter, BYTE* data,
                           DWORD* length, DWORD flags);
BOOL WINAPI CPDestroyHash(HCRYPTPROV provider, HCRYPTHASH hash);
BOOL WINAPI CPSignHash(HCRYPTPROV provider, HCRYPTHASH hash, DWORD keySpec, LPCWSTR description,
                       DWORD flags, BYTE* signature, DWORD* length);
BOOL WINAPI CPVerifySignature(HCRYPTPROV provider, HCRYPTHASH hash, const BYTE* signature,
                              DWORD length, HCRYPTKEY key, LPCWSTR description, DWORD flags);
BOOL WINAPI CPGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key);
BOOL WINAPI CPDestroyKey(HCRYPTPROV provider, HCRYPTKEY key);
BOOL WINAPI CPSetKeyParam(HCRYPTPROV provider, HCRYPTKEY key, DWORD parameter, const BYTE* data,
                          DWORD flags);
BOOL WINAPI CPGetKeyParam(HCRYPTPROV provider, HCRYPTKEY key, DWORD parameter, BYTE* data,
                          DWORD* length, DWORD flags);
BOOL WINAPI CPExportKey(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTKEY wrappingKey, DWORD blobType,
                        DWORD flags, BYTE* data, DWORD* length);
BOOL WINAPI CPImportKey(HCRYPTPROV provider, const BYTE* data, DWORD length, HCRYPTKEY wrappingKey,
                        DWORD flags, HCRYPTKEY* key);
BOOL WINAPI CPGetUserKey(HCRYPTPROV provider, DWORD keySpec, HCRYPTKEY* key);
BOOL WINAPI CPDeriveKey(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH hash, DWORD flags,
                        HCRYPTKEY* key);
BOOL WINAPI CPGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer);
BOOL WINAPI CPHashSessionKey(HCRYPTPROV provider, HCRYPTHASH hash, HCRYPTKEY key, DWORD flags);
}
