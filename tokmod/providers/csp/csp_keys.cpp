#include "tokmod/core/objects/object_factory.h"
#include "tokmod/mechanisms/soft_random.h"
#include "tokmod/providers/common/key_replacement.h"
#include "tokmod/providers/common/signed_hashes.h"
#include "tokmod/providers/csp/csp_context.h"

namespace zorv::tokmod {
namespace {

constexpr DWORD kDefaultModulusBits = 1024;
constexpr size_t kUnsaltedLength = 5;
constexpr size_t kMaxDerivedBytes = 260;

// A key length in the upper half of the flags, which RC2 and RC4 honour.
std::optional<size_t> RequestedBytes(const SymmetricAlgorithm& row, DWORD flags) {
  const DWORD bits = flags >> 16;
  if (bits == 0 || (row.keyType != CKK_RC2 && row.keyType != CKK_RC4)) return std::nullopt;
  return bits / 8;
}

bool IsValidRequest(const SymmetricAlgorithm& row, DWORD flags) {
  const DWORD bits = flags >> 16;
  if (bits == 0 || (row.keyType != CKK_RC2 && row.keyType != CKK_RC4)) return true;
  const bool rc2 = row.keyType == CKK_RC2;
  return bits % 8 == 0 && bits >= (rc2 ? 8 : 40) && bits <= (rc2 ? 1024 : 2048);
}

// CryptDeriveKey's expansion of a digest that is shorter than the key.
SecureBytes ExpandDigest(const HashAlgorithm& hash, ByteView digest) {
  SecureBytes inner(64, 0x36), outer(64, 0x5C);
  for (size_t i = 0; i < digest.size() && i < 64; ++i) inner[i] ^= digest[i], outer[i] ^= digest[i];
  return Concat<SecureBytes>({HashOf(hash, {inner}), HashOf(hash, {outer})});
}

}  // namespace

BOOL CCspContext::GenKey(ALG_ID algorithm, DWORD flags, HCRYPTKEY* key) {
  if (!key) return Fail(ERROR_INVALID_PARAMETER);
  const auto keySlot = KeySlotOfRsaAlgorithm(algorithm);
  if (algorithm != AT_KEYEXCHANGE && algorithm != AT_SIGNATURE && !keySlot) {
    return GenSessionKey(algorithm, flags, key);
  }
  if (IsVerifyContext()) return Fail(NTE_PERM);
  const DWORD keySpec = algorithm == AT_KEYEXCHANGE || algorithm == CALG_RSA_KEYX ? 1 : 2;
  if (!GenKeyPair(keySpec, flags)) return FALSE;
  *key = keySpec == 1 ? kExchangeKeyHandle : kSignatureKeyHandle;
  return TRUE;
}

BOOL CCspContext::GenKeyPair(DWORD keySpec, DWORD flags) {
  if (!OpenContainer()) return Fail(NTE_BAD_KEYSET);
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  if (!slot) return Fail(NTE_BAD_KEYSET);
  const CK_ULONG bits = flags > 0xFFFF ? flags >> 16 : kDefaultModulusBits;
  CK_MECHANISM_INFO info;
  if (AlgFactory* factory = GetAlgFactory(slot.get());
      factory && factory->GetMechanismInfo(CKM_RSA_PKCS_KEY_PAIR_GEN, info) == CKR_OK &&
      (bits < info.ulMinKeySize || bits > info.ulMaxKeySize)) {
    return Fail(NTE_BAD_FLAGS);
  }
  if (!EnsureLogin()) return FALSE;
  if (containerName_.empty()) return Fail(NTE_FAIL);
  const KeySlot keySlot = keySpec == 1 ? kExchangeSlot : kSignatureSlot;
  const KeyPair keys = MakeContainerRsaPairToGenerate(keySlot, bits, KeyIdText(keySpec));
  if (GenerateOnCard(*slot, keys) != CKR_OK) return Fail(SCARD_E_NO_MEMORY);
  const CK_RV stored =
      FinishGeneration(*slot, ReplaceKeys(*slot, *ContainerKeyLocation(keySlot), keys));
  return stored == CKR_OK ? TRUE : Fail(NTE_FAIL);
}

BOOL CCspContext::GenSessionKey(ALG_ID algorithm, DWORD flags, HCRYPTKEY* key) {
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  const SymmetricAlgorithm* row = FindSymmetric(algorithm);
  if (!row) return Fail(NTE_BAD_ALGID);
  if (!IsValidRequest(*row, flags)) return Fail(NTE_BAD_FLAGS);
  const size_t length = RequestedBytes(*row, flags).value_or(row->generatedBytes);
  const ObjPtr object = ObjectBuilder(CKO_SECRET_KEY)
                            .ULong(CKA_KEY_TYPE, row->keyType)
                            .Bool(CKA_PRIVATE, false)
                            .True({CKA_ENCRYPT, CKA_DECRYPT})
                            .ULong(CKA_VALUE_LEN, length)
                            .Bool(CKA_EXTRACTABLE, flags & CRYPT_EXPORTABLE)
                            .Create();
  if (!object) return Fail(NTE_NO_MEMORY);
  AlgFactory::AlgPtr generator;
  const CK_RV created =
      GetAlgFactory(slot.get())->CreateGenerateKey({row->generation}, object, generator);
  if (created != CKR_OK) return Fail(created == CKR_MECHANISM_INVALID ? NTE_BAD_ALGID : NTE_FAIL);
  if (generator->Execute() != CKR_OK) return Fail(NTE_FAIL);

  KeyRecord record;
  // A salt asked for outweighs CRYPT_NO_SALT.
  const bool salted = (row->keyType == CKK_RC2 || row->keyType == CKK_RC4) &&
                      length == kUnsaltedLength &&
                      ((flags & CRYPT_CREATE_SALT) || !(flags & CRYPT_NO_SALT));
  if (salted && (flags & CRYPT_CREATE_SALT) && SoftRandomBytes(record.salt) != kSaltCapacity) {
    return Fail(NTE_FAIL);
  }
  if (salted) {
    const SecureBytes value = Concat<SecureBytes>({object->Value(CKA_VALUE), record.salt});
    object->SetAttribute(CKA_VALUE, value);
    record.saltLength = record.appendedSalt = kSaltCapacity;
  }
  const HRESULT added = AddSessionKey(object, std::move(record), key);
  return added == S_OK ? TRUE : Fail(added);
}

BOOL CCspContext::DeriveKey(ALG_ID algorithm, HCRYPTHASH hashHandle, DWORD flags, HCRYPTKEY* key) {
  if (!key) return Fail(ERROR_INVALID_PARAMETER);
  CCspHash* hash = FindHash(hashHandle);
  if (!hash) return Fail(NTE_BAD_UID);
  SecureBytes digest;
  if (const HRESULT failure = hash->GetValue(digest)) return Fail(failure);
  const SymmetricAlgorithm* row = FindSymmetric(algorithm);
  if (!row) return Fail(NTE_BAD_ALGID);
  if (!IsValidRequest(*row, flags)) return Fail(NTE_BAD_FLAGS);
  const size_t length = RequestedBytes(*row, flags).value_or(row->derivedBytes);
  if (digest.size() < length) {
    const HashAlgorithm* digestAlgorithm = tokmod::FindHash(hash->algorithm());
    if (!digestAlgorithm) return Fail(NTE_BAD_HASH);
    digest = ExpandDigest(*digestAlgorithm, digest);
    if (digest.size() < length || length > kMaxDerivedBytes) return Fail(NTE_BAD_LEN);
  }
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  const ObjPtr object = ObjectBuilder(CKO_SECRET_KEY)
                            .ULong(CKA_KEY_TYPE, row->keyType)
                            .Bool(CKA_TOKEN, false)
                            .Bool(CKA_PRIVATE, false)
                            .True({CKA_ENCRYPT, CKA_DECRYPT})
                            .Value(CKA_VALUE, ByteView(digest).first(length))
                            .ULong(CKA_VALUE_LEN, length)
                            .Create();
  if (!object) return Fail(NTE_FAIL);
  KeyRecord record;
  // The rest of the digest is the salt, which the key value does not carry.
  const size_t rest = std::min(digest.size() - length, kSaltCapacity);
  if (flags & CRYPT_CREATE_SALT) std::copy_n(digest.begin() + length, rest, record.salt.begin());
  record.saltLength = flags & CRYPT_NO_SALT && !(flags & CRYPT_CREATE_SALT) ? 0 : rest;
  const HRESULT added = AddSessionKey(object, std::move(record), key);
  return added == S_OK ? TRUE : Fail(added);
}

BOOL CCspContext::GetUserKey(DWORD keySpec, HCRYPTKEY* key) {
  if (!key) return Fail(ERROR_INVALID_PARAMETER);
  if (!OpenContainer()) return Fail(NTE_BAD_KEYSET);
  if (keySpec == 0 || keySpec > 3) return Fail(NTE_BAD_TYPE);
  *key = 0;
  if (IsVerifyContext()) return Fail(NTE_PERM);
  if (keySpec == 3) return Fail(NTE_BAD_KEYSET);
  const KeySlot keySlot = keySpec == AT_KEYEXCHANGE ? kExchangeSlot : kSignatureSlot;
  if (!GetContainerObject(keySlot, kPublicKeyIndex) &&
      !GetContainerObject(keySlot, kPrivateKeyIndex)) {
    return Fail(NTE_NO_KEY);
  }
  *key = keySlot == kExchangeSlot ? kExchangeKeyHandle : kSignatureKeyHandle;
  return TRUE;
}

BOOL CCspContext::DestroyKey(HCRYPTKEY key) {
  if (IsContainerKeyHandle(key)) return TRUE;
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  keyRecords_.erase(key);
  // A handle that names no key has nothing to remove, which is a failure like any other.
  const ObjPtr object = SessionObject(key);
  return object && sessionObjects_.RemoveObject(object) == CKR_OK ? TRUE : Fail(NTE_FAIL);
}

HRESULT CCspContext::AddSessionKey(const ObjPtr& object, KeyRecord record, HCRYPTKEY* key) {
  if (sessionObjects_.AddObject(object) != CKR_OK) return NTE_FAIL;
  keyRecords_.insert_or_assign(object->handle(), std::move(record));
  *key = object->handle();
  return S_OK;
}

ObjPtr CCspContext::SessionObject(HCRYPTKEY key) const {
  return IsContainerKeyHandle(key) || key == 0 ? nullptr : sessionObjects_.GetObject(key);
}

KeyRecord* CCspContext::FindRecord(HCRYPTKEY key) {
  const auto found = keyRecords_.find(key);
  return found == keyRecords_.end() ? nullptr : &found->second;
}

}  // namespace zorv::tokmod
