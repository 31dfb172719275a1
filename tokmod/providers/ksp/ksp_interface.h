#pragma once

#include <cstddef>

#include "base/win32.h"

#include <bcrypt.h>
#include <ncrypt.h>

// The CNG key storage provider interface, whose function table MinGW does not declare. The CNG
// router calls each entry with the published argument list; every entry is stdcall, so a wrong
// argument count would unbalance the caller's stack.
namespace zorv::tokmod {

using NCRYPT_PROV_HANDLE = ::NCRYPT_PROV_HANDLE;
using NCRYPT_KEY_HANDLE = ::NCRYPT_KEY_HANDLE;
using NCRYPT_SECRET_HANDLE = ::NCRYPT_SECRET_HANDLE;

inline constexpr ULONG kNCryptPkcsKeyNameBuffer = 45;  // NCRYPTBUFFER_PKCS_KEY_NAME

struct NCRYPT_KEY_STORAGE_FUNCTION_TABLE {
  BCRYPT_INTERFACE_VERSION Version;
  SECURITY_STATUS(WINAPI* OpenProvider)(NCRYPT_PROV_HANDLE* provider, LPCWSTR name, DWORD flags);
  SECURITY_STATUS(WINAPI* OpenKey)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE* key, LPCWSTR name, DWORD legacyKeySpec,
   DWORD flags);
  SECURITY_STATUS(WINAPI* CreatePersistedKey)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE* key, LPCWSTR algorithm, LPCWSTR name,
   DWORD legacyKeySpec, DWORD flags);
  SECURITY_STATUS(WINAPI* GetProviderProperty)
  (NCRYPT_PROV_HANDLE provider, LPCWSTR property, BYTE* output, DWORD outputSize, DWORD* resultSize,
   DWORD flags);
  SECURITY_STATUS(WINAPI* GetKeyProperty)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, LPCWSTR property, BYTE* output,
   DWORD outputSize, DWORD* resultSize, DWORD flags);
  SECURITY_STATUS(WINAPI* SetProviderProperty)
  (NCRYPT_PROV_HANDLE provider, LPCWSTR property, BYTE* input, DWORD inputSize, DWORD flags);
  SECURITY_STATUS(WINAPI* SetKeyProperty)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, LPCWSTR property, BYTE* input,
   DWORD inputSize, DWORD flags);
  SECURITY_STATUS(WINAPI* FinalizeKey)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, DWORD flags);
  SECURITY_STATUS(WINAPI* DeleteKey)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, DWORD flags);
  SECURITY_STATUS(WINAPI* FreeProvider)(NCRYPT_PROV_HANDLE provider);
  SECURITY_STATUS(WINAPI* FreeKey)(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key);
  SECURITY_STATUS(WINAPI* FreeBuffer)(void* buffer);
  SECURITY_STATUS(WINAPI* Encrypt)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, BYTE* input, DWORD inputSize,
   void* paddingInfo, BYTE* output, DWORD outputSize, DWORD* resultSize, DWORD flags);
  SECURITY_STATUS(WINAPI* Decrypt)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, BYTE* input, DWORD inputSize,
   void* paddingInfo, BYTE* output, DWORD outputSize, DWORD* resultSize, DWORD flags);
  SECURITY_STATUS(WINAPI* IsAlgSupported)
  (NCRYPT_PROV_HANDLE provider, LPCWSTR algorithm, DWORD flags);
  SECURITY_STATUS(WINAPI* EnumAlgorithms)
  (NCRYPT_PROV_HANDLE provider, DWORD operations, DWORD* count, NCryptAlgorithmName** list,
   DWORD flags);
  SECURITY_STATUS(WINAPI* EnumKeys)
  (NCRYPT_PROV_HANDLE provider, LPCWSTR scope, NCryptKeyName** keyName, void** state, DWORD flags);
  SECURITY_STATUS(WINAPI* ImportKey)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE importKey, LPCWSTR blobType,
   NCryptBufferDesc* parameters, NCRYPT_KEY_HANDLE* key, BYTE* data, DWORD size, DWORD flags);
  SECURITY_STATUS(WINAPI* ExportKey)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, NCRYPT_KEY_HANDLE exportKey,
   LPCWSTR blobType, NCryptBufferDesc* parameters, BYTE* output, DWORD outputSize,
   DWORD* resultSize, DWORD flags);
  SECURITY_STATUS(WINAPI* SignHash)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, void* paddingInfo, BYTE* hash,
   DWORD hashSize, BYTE* signature, DWORD signatureSize, DWORD* resultSize, DWORD flags);
  SECURITY_STATUS(WINAPI* VerifySignature)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, void* paddingInfo, BYTE* hash,
   DWORD hashSize, BYTE* signature, DWORD signatureSize, DWORD flags);
  SECURITY_STATUS(WINAPI* PromptUser)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, LPCWSTR operation, DWORD flags);
  SECURITY_STATUS(WINAPI* NotifyChangeKey)(NCRYPT_PROV_HANDLE provider, HANDLE* event, DWORD flags);
  SECURITY_STATUS(WINAPI* SecretAgreement)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE privateKey, NCRYPT_KEY_HANDLE publicKey,
   NCRYPT_SECRET_HANDLE* secret, DWORD flags);
  SECURITY_STATUS(WINAPI* DeriveKey)
  (NCRYPT_PROV_HANDLE provider, NCRYPT_SECRET_HANDLE secret, LPCWSTR function,
   NCryptBufferDesc* parameters, BYTE* derived, DWORD derivedSize, DWORD* resultSize, DWORD flags);
  SECURITY_STATUS(WINAPI* FreeSecret)(NCRYPT_PROV_HANDLE provider, NCRYPT_SECRET_HANDLE secret);
};

static_assert(sizeof(NCRYPT_KEY_STORAGE_FUNCTION_TABLE) == 108);
static_assert(offsetof(NCRYPT_KEY_STORAGE_FUNCTION_TABLE, OpenProvider) == 4);
static_assert(offsetof(NCRYPT_KEY_STORAGE_FUNCTION_TABLE, FreeBuffer) == 48);
static_assert(offsetof(NCRYPT_KEY_STORAGE_FUNCTION_TABLE, SignHash) == 80);
static_assert(offsetof(NCRYPT_KEY_STORAGE_FUNCTION_TABLE, FreeSecret) == 104);
static_assert(sizeof(NCryptKeyName) == 16 && sizeof(NCryptAlgorithmName) == 16);
static_assert(sizeof(BCRYPT_RSAKEY_BLOB) == 24);

}  // namespace zorv::tokmod

extern "C" SECURITY_STATUS WINAPI GetKeyStorageInterface(
    LPCWSTR providerName, zorv::tokmod::NCRYPT_KEY_STORAGE_FUNCTION_TABLE** table, DWORD flags);
