#pragma once

#include <array>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "tokmod/core/store/object_manager.h"
#include "tokmod/mechanisms/alg_factory.h"
#include "tokmod/providers/common/key_context.h"
#include "tokmod/providers/common/provider_setup.h"
#include "tokmod/providers/csp/csp_hash.h"
#include "tokmod/providers/csp/key_record.h"

namespace zorv::tokmod {

// The two keys of the open container, which need no destruction.
inline constexpr HCRYPTKEY kExchangeKeyHandle = 0xFFFF0F1A;
inline constexpr HCRYPTKEY kSignatureKeyHandle = 0xFFFF0E1B;

constexpr bool IsContainerKeyHandle(HCRYPTKEY key) {
  return key == kExchangeKeyHandle || key == kSignatureKeyHandle;
}

// The key slot of AT_KEYEXCHANGE (also 3 and CALG_RSA_KEYX) or AT_SIGNATURE (CALG_RSA_SIGN).
std::optional<KeySlot> KeySlotOfSpec(DWORD keySpec);

// One provider handle of the CryptoAPI provider. Every member stores its failure in LastErrorSlot
// and gives FALSE. The exports hold the context's mutex around each member, and the lock of the
// bound slot around those that need the card.
class CCspContext final : public CKeyContext {
 public:
  explicit CCspContext(uint32_t handle) : CKeyContext(handle) {}
  ~CCspContext() override;

  bool IsVerifyContext() const { return verifyContext_; }

  // Contexts and containers.
  BOOL AcquireContext(HCRYPTPROV* handle, const char* containerName, DWORD flags);
  BOOL EnsureLogin();
  BOOL GetProvParam(DWORD parameter, BYTE* data, DWORD* length, DWORD flags);
  BOOL SetProvParam(DWORD parameter, const BYTE* data, DWORD flags);
  BOOL GenRandom(DWORD length, BYTE* buffer);
  BOOL ReleaseAllKeys();

  // Keys.
  BOOL GenKey(ALG_ID algorithm, DWORD flags, HCRYPTKEY* key);
  BOOL DeriveKey(ALG_ID algorithm, HCRYPTHASH hash, DWORD flags, HCRYPTKEY* key);
  BOOL GetUserKey(DWORD keySpec, HCRYPTKEY* key);
  BOOL DestroyKey(HCRYPTKEY key);
  BOOL GetKeyParam(HCRYPTKEY key, DWORD parameter, BYTE* data, DWORD* length);
  BOOL SetKeyParam(HCRYPTKEY key, DWORD parameter, const BYTE* data);

  // Hashes, signatures and ciphers.
  BOOL CreateHash(ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
  BOOL HashData(HCRYPTHASH hash, const BYTE* data, DWORD length);
  BOOL SetHashParam(HCRYPTHASH hash, DWORD parameter, const BYTE* data);
  BOOL GetHashParam(HCRYPTHASH hash, DWORD parameter, BYTE* data, DWORD* length);
  BOOL DestroyHash(HCRYPTHASH hash);
  BOOL SignHash(HCRYPTHASH hash, DWORD keySpec, DWORD flags, BYTE* signature, DWORD* length);
  BOOL VerifySignature(HCRYPTHASH hash, const BYTE* signature, DWORD length, HCRYPTKEY key,
                       DWORD flags);
  BOOL Encrypt(HCRYPTKEY key, BOOL final, BYTE* data, DWORD* length, DWORD capacity);
  BOOL Decrypt(HCRYPTKEY key, BOOL final, BYTE* data, DWORD* length);

  // Key blobs.
  BOOL ImportKey(const BYTE* blob, DWORD length, HCRYPTKEY wrappingKey, DWORD flags,
                 HCRYPTKEY* key);
  BOOL ExportKey(HCRYPTKEY key, HCRYPTKEY wrappingKey, DWORD blobType, DWORD flags, BYTE* data,
                 DWORD* length);

 private:
  struct ContainerEnumeration {
    std::set<std::wstring> names;
    std::optional<std::set<std::wstring>::iterator> cursor;
  };

  // NTE_BAD_UID when a token is needed and the bound slot has gone.
  HRESULT RequireSlot(SlotPtr& slot) const;
  AlgFactory* GetAlgFactory(Slot* slot) const;
  std::wstring DefaultContainerName(Slot& slot) const;
  BOOL ShowLoginDialog();
  BOOL AcquireOnToken(DWORD flags, Slot& slot);

  // The open container: true when it is on the token (or no token is needed). A container that
  // is no longer found leaves the context with none.
  bool OpenContainer();
  IContainerManager* Containers(Slot& slot) const;
  std::optional<KeyLocation> ContainerKeyLocation(KeySlot keySlot) const;
  ObjPtr GetContainerObject(KeySlot keySlot, KeyIndex index);
  std::string AnsiContainerName() const;
  Bytes KeyIdText(DWORD keySpec) const;

  BOOL EnumerateAlgorithms(bool extended, BYTE* data, DWORD* length, DWORD flags);
  BOOL EnumerateContainers(BYTE* data, DWORD* length, DWORD flags);
  BOOL UserCertificateStore(BYTE* data, DWORD* length);

  BOOL GenKeyPair(DWORD keySpec, DWORD flags);
  BOOL GenSessionKey(ALG_ID algorithm, DWORD flags, HCRYPTKEY* key);
  HRESULT AddSessionKey(const ObjPtr& object, KeyRecord record, HCRYPTKEY* key);
  ObjPtr SessionObject(HCRYPTKEY key) const;
  KeyRecord* FindRecord(HCRYPTKEY key);
  HRESULT ContainerKeySize(DWORD keySpec, DWORD& bytes);
  BOOL GetContainerKeyParam(HCRYPTKEY key, DWORD parameter, BYTE* data, DWORD* length);
  BOOL GetSessionKeyParam(HCRYPTKEY key, DWORD parameter, BYTE* data, DWORD* length);
  BOOL SetSalt(const ObjPtr& object, KeyRecord& record, ByteView salt, bool extended);
  BOOL SetKeyCertificate(KeySlot keySlot, const BYTE* certificate);

  CCspHash* FindHash(HCRYPTHASH hash);
  ObjPtr RsaKey(HCRYPTKEY key, bool forEncryption);
  BOOL RsaCrypt(HCRYPTKEY key, bool encrypt, BYTE* data, DWORD* length, DWORD capacity);
  BOOL Symmetric(HCRYPTKEY key, bool encrypt, BOOL final, BYTE* data, DWORD* length,
                 DWORD capacity);
  BOOL Rc4(HCRYPTKEY key, bool encrypt, BOOL final, BYTE* data, DWORD* length);

  BOOL ImportPrivateKey(ALG_ID algorithm, ByteView body, HCRYPTKEY wrappingKey, HCRYPTKEY* key);
  BOOL ImportPublicKey(ALG_ID algorithm, ByteView body, HCRYPTKEY* key);
  BOOL ImportSimpleKey(ALG_ID algorithm, ByteView body, HCRYPTKEY* key);
  BOOL ImportPlainTextKey(ALG_ID algorithm, ByteView body, HCRYPTKEY* key);
  BOOL ExportPublicKeyBlob(HCRYPTKEY key, BYTE* data, DWORD* length);
  BOOL ExportSymmetricKey(HCRYPTKEY key, HCRYPTKEY wrappingKey, BYTE* data, DWORD* length);

  std::wstring containerName_;
  std::optional<ContainerId> containerId_;
  bool verifyContext_ = false;
  bool loggedInByDialog_ = false;
  ContainerEnumeration containers_;
  std::array<size_t, 2> algorithmPositions_ = {};
  SessionObjMgr sessionObjects_;
  std::list<std::unique_ptr<CCspHash>> hashes_;
  std::map<HCRYPTKEY, KeyRecord> keyRecords_;
};

using CspContextPtr = std::shared_ptr<CCspContext>;

class CCspContextManager final : public KeyContextManagerOf<CCspContext> {};

// The caller's manager, made on first use; null when memory runs out.
std::shared_ptr<CCspContextManager> GetCspContextManager();

}  // namespace zorv::tokmod
