#include "tokmod/providers/common/certificate_text.h"
#include "tokmod/providers/ksp/ksp_call.h"

using namespace zorv::tokmod;

namespace {

SECURITY_STATUS WINAPI OpenProvider(NCRYPT_PROV_HANDLE* provider, LPCWSTR name, DWORD) {
  return GuardKspEntry([&] {
    const auto manager = GetKspContextManager();
    const auto context = manager ? manager->CreateContext() : nullptr;
    if (!context) return Failed(NTE_FAIL);
    const SECURITY_STATUS opened = static_cast<CKspContext&>(*context).OpenProvider(provider, name);
    if (opened == S_OK) return opened;
    (void)manager->RemoveContext(context->handle());  // It was inserted just now.
    if (provider) *provider = static_cast<NCRYPT_PROV_HANDLE>(-1);
    return opened;
  });
}

SECURITY_STATUS WINAPI OpenKey(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE* key, LPCWSTR name,
                               DWORD legacyKeySpec, DWORD flags) {
  return GuardKspEntry([&] {
    if (!name) return Failed(NTE_INVALID_PARAMETER);
    // The reader part of a name is not looked at: the container's name finds the token.
    SplitName split;
    if (!SplitContainerName(name, split)) return Failed(NTE_BAD_FLAGS);
    return KspBindingEntry(provider, flags, split.container, &CKspContext::OpenKey, key,
                           split.container, legacyKeySpec);
  });
}

SECURITY_STATUS WINAPI CreatePersistedKey(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE* key,
                                          LPCWSTR algorithm, LPCWSTR name, DWORD legacyKeySpec,
                                          DWORD flags) {
  return KspEntry(provider, flags, &CKspContext::CreatePersistedKey, key, algorithm, name,
                  legacyKeySpec, flags);
}

SECURITY_STATUS WINAPI GetProviderProperty(NCRYPT_PROV_HANDLE provider, LPCWSTR property,
                                           BYTE* output, DWORD outputSize, DWORD* resultSize,
                                           DWORD) {
  return KspEntry(provider, 0, &CKspContext::GetProviderProperty, property, output, outputSize,
                  resultSize);
}

SECURITY_STATUS WINAPI GetKeyProperty(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key,
                                      LPCWSTR property, BYTE* output, DWORD outputSize,
                                      DWORD* resultSize, DWORD) {
  return KspEntry(provider, 0, &CKspContext::GetKeyProperty, key, property, output, outputSize,
                  resultSize);
}

SECURITY_STATUS WINAPI SetProviderProperty(NCRYPT_PROV_HANDLE provider, LPCWSTR property,
                                           BYTE* input, DWORD, DWORD) {
  return KspEntry(provider, 0, &CKspContext::SetProviderProperty, property,
                  static_cast<const BYTE*>(input));
}

SECURITY_STATUS WINAPI SetKeyProperty(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key,
                                      LPCWSTR property, BYTE* input, DWORD inputSize, DWORD flags) {
  return KspEntry(provider, flags, &CKspContext::SetKeyProperty, key, property,
                  static_cast<const BYTE*>(input), inputSize);
}

SECURITY_STATUS WINAPI FinalizeKey(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key,
                                   DWORD flags) {
  return KspBindingEntry(provider, flags, L"", &CKspContext::FinalizeKey, key, flags);
}

SECURITY_STATUS WINAPI DeleteKey(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, DWORD flags) {
  return KspEntry(provider, flags, &CKspContext::DeleteKey, key);
}

// A context whose ephemeral keys cannot be deleted stays, handle and all.
SECURITY_STATUS WINAPI FreeProvider(NCRYPT_PROV_HANDLE provider) {
  return GuardKspEntry([&] {
    {
      KspCall call(provider);
      if (!call) return Failed(NTE_BAD_UID);
      if (const SECURITY_STATUS failure = call.LockSlot()) return failure;
      if (const SECURITY_STATUS failure = call.context().FreeProvider()) return failure;
    }
    const auto manager = GetKspContextManager();
    return manager ? Failed(manager->RemoveContext(provider)) : Failed(NTE_BAD_UID);
  });
}

SECURITY_STATUS WINAPI FreeKey(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key) {
  return KspEntry(provider, 0, &CKspContext::FreeKey, key);
}

// Only EnumAlgorithms' arrays are the caller's to free; key names stay the context's.
SECURITY_STATUS WINAPI FreeBuffer(void* buffer) {
  return GuardKspEntry([&] {
    (void)FreeAlgorithmList(buffer);
    return S_OK;
  });
}

SECURITY_STATUS WINAPI Encrypt(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, BYTE* input,
                               DWORD inputSize, void*, BYTE* output, DWORD outputSize,
                               DWORD* resultSize, DWORD flags) {
  return KspEntry(provider, 0, &CKspContext::Crypt, true, key, static_cast<const BYTE*>(input),
                  inputSize, output, outputSize, resultSize, flags);
}

SECURITY_STATUS WINAPI Decrypt(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, BYTE* input,
                               DWORD inputSize, void*, BYTE* output, DWORD outputSize,
                               DWORD* resultSize, DWORD flags) {
  return KspEntry(provider, 0, &CKspContext::Crypt, false, key, static_cast<const BYTE*>(input),
                  inputSize, output, outputSize, resultSize, flags);
}

SECURITY_STATUS WINAPI IsAlgSupported(NCRYPT_PROV_HANDLE provider, LPCWSTR algorithm, DWORD) {
  return KspEntry(provider, 0, &CKspContext::IsAlgSupported, algorithm);
}

SECURITY_STATUS WINAPI EnumAlgorithms(NCRYPT_PROV_HANDLE provider, DWORD operations, DWORD* count,
                                      NCryptAlgorithmName** list, DWORD) {
  return KspEntry(provider, 0, &CKspContext::EnumAlgorithms, operations, count, list);
}

// Reads every token, each under its own lock, and so takes no slot lock beforehand.
SECURITY_STATUS WINAPI EnumKeys(NCRYPT_PROV_HANDLE provider, LPCWSTR, NCryptKeyName** keyName,
                                void** state, DWORD flags) {
  return GuardKspEntry([&] {
    KspCall call(provider, flags);
    return call ? call.context().EnumKeys(keyName, state, flags) : Failed(NTE_BAD_UID);
  });
}

SECURITY_STATUS WINAPI ImportKey(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE importKey,
                                 LPCWSTR blobType, NCryptBufferDesc* parameters,
                                 NCRYPT_KEY_HANDLE* key, BYTE* data, DWORD size, DWORD flags) {
  return KspBindingEntry(provider, 0, L"", &CKspContext::ImportKey, importKey, blobType,
                         static_cast<const NCryptBufferDesc*>(parameters), key,
                         static_cast<const BYTE*>(data), size, flags);
}

SECURITY_STATUS WINAPI ExportKey(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key,
                                 NCRYPT_KEY_HANDLE, LPCWSTR blobType, NCryptBufferDesc*,
                                 BYTE* output, DWORD outputSize, DWORD* resultSize, DWORD) {
  return KspEntry(provider, 0, &CKspContext::ExportKey, key, blobType, output, outputSize,
                  resultSize);
}

SECURITY_STATUS WINAPI SignHash(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key,
                                void* paddingInfo, BYTE* hash, DWORD hashSize, BYTE* signature,
                                DWORD signatureSize, DWORD* resultSize, DWORD flags) {
  return KspEntry(provider, 0, &CKspContext::SignHash, key, static_cast<const void*>(paddingInfo),
                  static_cast<const BYTE*>(hash), hashSize, signature, signatureSize, resultSize,
                  flags);
}

SECURITY_STATUS WINAPI VerifySignature(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key,
                                       void* paddingInfo, BYTE* hash, DWORD hashSize,
                                       BYTE* signature, DWORD signatureSize, DWORD flags) {
  return KspEntry(provider, 0, &CKspContext::VerifySignature, key,
                  static_cast<const void*>(paddingInfo), static_cast<const BYTE*>(hash), hashSize,
                  static_cast<const BYTE*>(signature), signatureSize, flags);
}

// The entries that this provider does not offer still check the handle and the token.
SECURITY_STATUS Unsupported(NCRYPT_PROV_HANDLE provider) {
  return GuardKspEntry([&] {
    KspCall call(provider);
    if (!call) return Failed(NTE_BAD_UID);
    if (const SECURITY_STATUS failure = call.LockSlot()) return failure;
    return NTE_NOT_SUPPORTED;
  });
}

SECURITY_STATUS WINAPI PromptUser(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE, LPCWSTR, DWORD) {
  return Unsupported(provider);
}

SECURITY_STATUS WINAPI NotifyChangeKey(NCRYPT_PROV_HANDLE provider, HANDLE*, DWORD) {
  return Unsupported(provider);
}

SECURITY_STATUS WINAPI SecretAgreement(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE,
                                       NCRYPT_KEY_HANDLE, NCRYPT_SECRET_HANDLE*, DWORD) {
  return Unsupported(provider);
}

SECURITY_STATUS WINAPI DeriveKey(NCRYPT_PROV_HANDLE provider, NCRYPT_SECRET_HANDLE, LPCWSTR,
                                 NCryptBufferDesc*, BYTE*, DWORD, DWORD*, DWORD) {
  return Unsupported(provider);
}

SECURITY_STATUS WINAPI FreeSecret(NCRYPT_PROV_HANDLE provider, NCRYPT_SECRET_HANDLE) {
  return Unsupported(provider);
}

const NCRYPT_KEY_STORAGE_FUNCTION_TABLE kFunctionTable = {{1, 0},
                                                          OpenProvider,
                                                          OpenKey,
                                                          CreatePersistedKey,
                                                          GetProviderProperty,
                                                          GetKeyProperty,
                                                          SetProviderProperty,
                                                          SetKeyProperty,
                                                          FinalizeKey,
                                                          DeleteKey,
                                                          FreeProvider,
                                                          FreeKey,
                                                          FreeBuffer,
                                                          Encrypt,
                                                          Decrypt,
                                                          IsAlgSupported,
                                                          EnumAlgorithms,
                                                          EnumKeys,
                                                          ImportKey,
                                                          ExportKey,
                                                          SignHash,
                                                          VerifySignature,
                                                          PromptUser,
                                                          NotifyChangeKey,
                                                          SecretAgreement,
                                                          DeriveKey,
                                                          FreeSecret};

}  // namespace

SECURITY_STATUS WINAPI GetKeyStorageInterface(LPCWSTR, NCRYPT_KEY_STORAGE_FUNCTION_TABLE** table,
                                              DWORD) {
  if (!table) return NTE_INVALID_PARAMETER;
  *table = const_cast<NCRYPT_KEY_STORAGE_FUNCTION_TABLE*>(&kFunctionTable);
  return S_OK;
}
