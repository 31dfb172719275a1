#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tokmod/mechanisms/alg_factory.h"
#include "tokmod/providers/common/key_context.h"
#include "tokmod/providers/common/key_objects.h"
#include "tokmod/providers/common/provider_setup.h"
#include "tokmod/providers/ksp/ksp_interface.h"
#include "tokmod/providers/ksp/ksp_key_params.h"

namespace zorv::tokmod {

// Hands `value` to a caller's buffer: a null buffer asks for the size, a short one is told it
// (NTE_BUFFER_TOO_SMALL). PutOutput stores that failure; HandOut, for a key's properties, does not.
[[nodiscard]] SECURITY_STATUS HandOut(ByteView value, BYTE* output, DWORD outputSize,
                                      DWORD* resultSize);
[[nodiscard]] SECURITY_STATUS PutOutput(ByteView value, BYTE* output, DWORD outputSize,
                                        DWORD* resultSize);

// Frees an array that EnumAlgorithms handed out; false for any other pointer, which stays.
bool FreeAlgorithmList(void* list);

// Stores a failure for the caller and gives it back, for `return Failed(NTE_BAD_KEY);`.
inline SECURITY_STATUS Failed(HRESULT code) {
  LastErrorSlot() = static_cast<DWORD>(code);
  return code;
}

// One provider handle of the key storage provider. The exports hold the context's mutex around
// every member, and the lock of the bound slot as well when the context is bound to one. Members
// store their failures in LastErrorSlot unless they say otherwise.
class CKspContext final : public CKeyContext {
 public:
  explicit CKspContext(uint32_t handle) : CKeyContext(handle) {}
  // Forgets the keys without touching the card: an ephemeral key that FreeProvider did not delete
  // stays on the token, and no dialog is ever shown from here.
  ~CKspContext() override = default;

  // The provider.
  SECURITY_STATUS OpenProvider(NCRYPT_PROV_HANDLE* handle, LPCWSTR name);
  SECURITY_STATUS FreeProvider();
  SECURITY_STATUS GetProviderProperty(LPCWSTR property, BYTE* output, DWORD outputSize,
                                      DWORD* resultSize);
  SECURITY_STATUS SetProviderProperty(LPCWSTR property, const BYTE* input);
  SECURITY_STATUS IsAlgSupported(LPCWSTR algorithm) const;
  SECURITY_STATUS EnumAlgorithms(DWORD operations, DWORD* count, NCryptAlgorithmName** list);
  // Deletes the ephemeral keys that this context made, then forgets every key.
  SECURITY_STATUS Flush();

  // Binding to a token and reading its keys.
  SECURITY_STATUS BindToToken(std::wstring_view container);
  SECURITY_STATUS Refresh();
  std::wstring SelectKeyByName();
  SECURITY_STATUS EnsureLogin(HWND owner);

  // Key handles.
  SECURITY_STATUS OpenKey(NCRYPT_KEY_HANDLE* key, std::wstring name, DWORD legacyKeySpec);
  SECURITY_STATUS CreatePersistedKey(NCRYPT_KEY_HANDLE* key, LPCWSTR algorithm, LPCWSTR name,
                                     DWORD legacyKeySpec, DWORD flags);
  SECURITY_STATUS FinalizeKey(NCRYPT_KEY_HANDLE key, DWORD flags);
  SECURITY_STATUS DeleteKey(NCRYPT_KEY_HANDLE key);
  SECURITY_STATUS FreeKey(NCRYPT_KEY_HANDLE key);
  SECURITY_STATUS EnumKeys(NCryptKeyName** keyName, void** state, DWORD flags);

  // Properties.
  SECURITY_STATUS GetKeyProperty(NCRYPT_KEY_HANDLE key, LPCWSTR property, BYTE* output,
                                 DWORD outputSize, DWORD* resultSize);
  SECURITY_STATUS SetKeyProperty(NCRYPT_KEY_HANDLE key, LPCWSTR property, const BYTE* input,
                                 DWORD inputSize);

  // Blobs.
  SECURITY_STATUS ImportKey(NCRYPT_KEY_HANDLE importKey, LPCWSTR blobType,
                            const NCryptBufferDesc* parameters, NCRYPT_KEY_HANDLE* key,
                            const BYTE* data, DWORD size, DWORD flags);
  SECURITY_STATUS ExportKey(NCRYPT_KEY_HANDLE key, LPCWSTR blobType, BYTE* output, DWORD outputSize,
                            DWORD* resultSize);

  // Cryptography.
  SECURITY_STATUS SignHash(NCRYPT_KEY_HANDLE key, const void* paddingInfo, const BYTE* hash,
                           DWORD hashSize, BYTE* signature, DWORD signatureSize, DWORD* resultSize,
                           DWORD flags);
  SECURITY_STATUS VerifySignature(NCRYPT_KEY_HANDLE key, const void* paddingInfo, const BYTE* hash,
                                  DWORD hashSize, const BYTE* signature, DWORD signatureSize,
                                  DWORD flags);
  SECURITY_STATUS Crypt(bool encrypt, NCRYPT_KEY_HANDLE key, const BYTE* input, DWORD inputSize,
                        BYTE* output, DWORD outputSize, DWORD* resultSize, DWORD flags);

 private:
  using KeyMap = std::map<uint32_t, KeyParamsPtr>;
  struct EnumeratedKey {
    std::wstring name;
    wchar_t algorithm[8] = L"RSA";
    NCryptKeyName record{};
  };

  AlgFactory* GetAlgFactory() const;
  // Under the slot's lock, which it takes itself. A pair without an RSA modulus size is skipped.
  SECURITY_STATUS LoadTokenKeys(const SlotPtr& slot, std::vector<KeyParamsPtr>& list) const;
  SECURITY_STATUS MergeTokenKeys(const SlotPtr& slot, const std::vector<KeyParamsPtr>& list);

  // Lookups among the keys of the bound token and the session-only keys.
  KSP_KEY_PARAMS* FindKey(NCRYPT_KEY_HANDLE key, bool openRequired);
  KSP_KEY_PARAMS* FindPendingKey(NCRYPT_KEY_HANDLE key, bool openRequired);
  std::optional<uint32_t> FindKeyByName(std::wstring_view name, DWORD keySpec,
                                        bool openRequired) const;
  bool KeyNameExists(std::wstring_view name) const;
  // A handle for a key that the caller may sign, decrypt or export with.
  SECURITY_STATUS FindUsableKey(NCRYPT_KEY_HANDLE key, KSP_KEY_PARAMS*& record);
  uint32_t AddKey(KeyParamsPtr record);
  SECURITY_STATUS DeleteKeyObjects(uint32_t handle);

  SECURITY_STATUS GenerateKeyPair(KSP_KEY_PARAMS& record);
  SECURITY_STATUS KeyLengths(DWORD lengths[4]) const;
  SECURITY_STATUS WriteKeyCertificate(ByteView certificate, const KSP_KEY_PARAMS& record);

  SECURITY_STATUS ImportPublicKey(ByteView data, bool cryptoApiForm, NCRYPT_KEY_HANDLE* key);
  SECURITY_STATUS ImportPrivateKey(NCRYPT_KEY_HANDLE importKey, std::optional<std::wstring> name,
                                   ByteView data, bool cryptoApiForm, NCRYPT_KEY_HANDLE* key);
  SECURITY_STATUS DecryptWithKey(NCRYPT_KEY_HANDLE key, SecureBytes& data);
  // With a capacity of 0 only `needed` is set.
  SECURITY_STATUS RsaCrypt(const KSP_KEY_PARAMS& record, bool encrypt, ByteView input,
                           DWORD capacity, SecureBytes& output, DWORD& needed);

  KeyMap keys_;
  KeyMap pendingKeys_;
  std::map<std::wstring, Bytes, std::less<>> properties_;
  std::vector<std::wstring> algorithms_ = {L"RSA"};
  DWORD paddingFlags_ = NCRYPT_PAD_PKCS1_FLAG;
  DWORD enumIndex_ = 0;
  std::deque<EnumeratedKey> enumNames_;
};

using KspContextPtr = std::shared_ptr<CKspContext>;

class CKspContextManager final : public KeyContextManagerOf<CKspContext> {};

// The caller's manager, made on first use; null when memory runs out.
std::shared_ptr<CKspContextManager> GetKspContextManager();

}  // namespace zorv::tokmod
