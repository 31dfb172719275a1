#include "tokmod/providers/csp/csp_exports.h"

#include "tokmod/providers/csp/csp_call.h"

using namespace zorv::tokmod;

BOOL WINAPI CPAcquireContext(HCRYPTPROV* provider, LPCSTR container, DWORD flags,
                             CspCallbackTable*) {
  return GuardCspEntry([&] {
    const auto manager = GetCspContextManager();
    const auto context = manager ? manager->CreateContext() : nullptr;
    if (!context) return Fail(NTE_FAIL);
    auto& csp = static_cast<CCspContext&>(*context);
    if (csp.AcquireContext(provider, container, flags)) return TRUE;
    (void)manager->RemoveContext(context->handle());  // It was inserted just now.
    if (provider) *provider = 0xFFFFFFFF;
    return FALSE;
  });
}

// A context goes even when its token cannot be reached any more.
BOOL WINAPI CPReleaseContext(HCRYPTPROV provider, DWORD) {
  return GuardCspEntry([&] {
    {
      CspCall call(provider);
      if (!call) return Fail(NTE_BAD_UID);
      (void)call.LockSlot();  // Nothing of the card is needed to let go.
      (void)call.context().ReleaseAllKeys();
    }
    const auto manager = GetCspContextManager();
    const HRESULT removed = manager ? manager->RemoveContext(provider) : NTE_BAD_UID;
    return removed == S_OK ? TRUE : Fail(removed);
  });
}

BOOL WINAPI CPSetProvParam(HCRYPTPROV provider, DWORD parameter, const BYTE* data, DWORD flags) {
  return LockedCall(provider, &CCspContext::SetProvParam, parameter, data, flags);
}

BOOL WINAPI CPGetProvParam(HCRYPTPROV provider, DWORD parameter, BYTE* data, DWORD* length,
                           DWORD flags) {
  // A success here leaves the thread's last error as it was.
  return GuardCspEntry(
      [&] {
        CspCall call(provider);
        return call ? call.context().GetProvParam(parameter, data, length, flags)
                    : Fail(NTE_BAD_UID);
      },
      true);
}

BOOL WINAPI CPEncrypt(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTHASH, BOOL final, DWORD, BYTE* data,
                      DWORD* length, DWORD capacity) {
  return LockedCall(provider, &CCspContext::Encrypt, key, final, data, length, capacity);
}

BOOL WINAPI CPDecrypt(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTHASH, BOOL final, DWORD, BYTE* data,
                      DWORD* length) {
  return LockedCall(provider, &CCspContext::Decrypt, key, final, data, length);
}

BOOL WINAPI CPCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags,
                         HCRYPTHASH* hash) {
  return LockedCall(provider, &CCspContext::CreateHash, algorithm, key, flags, hash);
}

BOOL WINAPI CPHashData(HCRYPTPROV provider, HCRYPTHASH hash, const BYTE* data, DWORD length,
                       DWORD) {
  return LockedCall(provider, &CCspContext::HashData, hash, data, length);
}

BOOL WINAPI CPSetHashParam(HCRYPTPROV provider, HCRYPTHASH hash, DWORD parameter, const BYTE* data,
                           DWORD) {
  return PlainCall(provider, &CCspContext::SetHashParam, hash, parameter, data);
}

BOOL WINAPI CPGetHashParam(HCRYPTPROV provider, HCRYPTHASH hash, DWORD parameter, BYTE* data,
                           DWORD* length, DWORD) {
  return PlainCall(provider, &CCspContext::GetHashParam, hash, parameter, data, length);
}

BOOL WINAPI CPDestroyHash(HCRYPTPROV provider, HCRYPTHASH hash) {
  return PlainCall(provider, &CCspContext::DestroyHash, hash);
}

BOOL WINAPI CPSignHash(HCRYPTPROV provider, HCRYPTHASH hash, DWORD keySpec, LPCWSTR, DWORD flags,
                       BYTE* signature, DWORD* length) {
  return LockedCall(provider, &CCspContext::SignHash, hash, keySpec, flags, signature, length);
}

BOOL WINAPI CPVerifySignature(HCRYPTPROV provider, HCRYPTHASH hash, const BYTE* signature,
                              DWORD length, HCRYPTKEY key, LPCWSTR, DWORD flags) {
  return PlainCall(provider, &CCspContext::VerifySignature, hash, signature, length, key, flags);
}

BOOL WINAPI CPGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key) {
  return LockedCall(provider, &CCspContext::GenKey, algorithm, flags, key);
}

BOOL WINAPI CPDestroyKey(HCRYPTPROV provider, HCRYPTKEY key) {
  return LockedCall(provider, &CCspContext::DestroyKey, key);
}

BOOL WINAPI CPSetKeyParam(HCRYPTPROV provider, HCRYPTKEY key, DWORD parameter, const BYTE* data,
                          DWORD) {
  return LockedCall(provider, &CCspContext::SetKeyParam, key, parameter, data);
}

BOOL WINAPI CPGetKeyParam(HCRYPTPROV provider, HCRYPTKEY key, DWORD parameter, BYTE* data,
                          DWORD* length, DWORD) {
  return LockedCall(provider, &CCspContext::GetKeyParam, key, parameter, data, length);
}

BOOL WINAPI CPExportKey(HCRYPTPROV provider, HCRYPTKEY key, HCRYPTKEY wrappingKey, DWORD blobType,
                        DWORD flags, BYTE* data, DWORD* length) {
  return LockedCall(provider, &CCspContext::ExportKey, key, wrappingKey, blobType, flags, data,
                    length);
}

BOOL WINAPI CPImportKey(HCRYPTPROV provider, const BYTE* data, DWORD length, HCRYPTKEY wrappingKey,
                        DWORD flags, HCRYPTKEY* key) {
  return LockedCall(provider, &CCspContext::ImportKey, data, length, wrappingKey, flags, key);
}

BOOL WINAPI CPGetUserKey(HCRYPTPROV provider, DWORD keySpec, HCRYPTKEY* key) {
  return LockedCall(provider, &CCspContext::GetUserKey, keySpec, key);
}

BOOL WINAPI CPDeriveKey(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH hash, DWORD flags,
                        HCRYPTKEY* key) {
  return LockedCall(provider, &CCspContext::DeriveKey, algorithm, hash, flags, key);
}

BOOL WINAPI CPGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer) {
  return GuardCspEntry([&] {
    CspCall call(provider);
    if (!call) return Fail(NTE_BAD_UID);
    if (!call.LockSlot()) return FALSE;
    if (!buffer) return Fail(ERROR_INVALID_PARAMETER);
    return call.context().GenRandom(length, buffer);
  });
}

BOOL WINAPI CPHashSessionKey(HCRYPTPROV, HCRYPTHASH, HCRYPTKEY, DWORD) {
  return GuardCspEntry([] { return Fail(E_NOTIMPL); });
}
