#include "base/byte_reader.h"
#include "tokmod/core/store/container_keys.h"
#include "tokmod/providers/common/key_replacement.h"
#include "tokmod/providers/ksp/cng_key_blob.h"
#include "tokmod/providers/ksp/ksp_context.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kMaxKeyName = MAX_PATH;
constexpr DWORD kDoNotFinalize = 0x200, kPublicRefused = 0x400;

struct BlobType {
  std::wstring_view name;
  bool cryptoApiForm;
  KeyHalf half;
  size_t minimumSize;  // The header that must be there before anything is read.
  bool exports;
};

constexpr BlobType kBlobTypes[] = {
    {L"PUBLICBLOB", false, KeyHalf::kPublic, sizeof(BCRYPT_RSAKEY_BLOB), true},
    {L"RSAPUBLICBLOB", false, KeyHalf::kPublic, sizeof(BCRYPT_RSAKEY_BLOB), true},
    {L"RSAFULLPRIVATEBLOB", false, KeyHalf::kPrivate, sizeof(BCRYPT_RSAKEY_BLOB), false},
    {L"CAPIPUBLICBLOB", true, KeyHalf::kPublic, 24, true},
    {L"CAPIPRIVATEBLOB", true, KeyHalf::kPrivate, 24, false}};

const BlobType* FindBlobType(LPCWSTR name) {
  if (!name) return nullptr;
  for (const BlobType& type : kBlobTypes) {
    if (type.name == name) return &type;
  }
  return nullptr;
}

// The key name that a private import carries; nothing when none is given.
SECURITY_STATUS ParseNCryptBufferDesc(const NCryptBufferDesc* list,
                                      std::optional<std::wstring>& name) {
  if (!list) return S_OK;
  if (list->cBuffers && !list->pBuffers) return NTE_INVALID_PARAMETER;
  for (const NCryptBuffer& buffer : std::span(list->pBuffers, list->cBuffers)) {
    if (buffer.BufferType != kNCryptPkcsKeyNameBuffer || !buffer.pvBuffer || buffer.cbBuffer <= 1) {
      continue;
    }
    const auto* text = static_cast<const wchar_t*>(buffer.pvBuffer);
    const size_t capacity = buffer.cbBuffer / sizeof(wchar_t);
    const size_t length = wcsnlen(text, capacity);
    if (length == capacity || length > kMaxKeyName) return NTE_INVALID_PARAMETER;
    name.emplace(text, length);
  }
  return S_OK;
}

SECURITY_STATUS BlobError(BlobFault fault, bool wrapped, bool cngPublic) {
  switch (fault) {
    case BlobFault::kNone:
      return S_OK;
    case BlobFault::kTruncated:
      // Decrypted numbers that do not fill the key are bad data, not a bad call.
      return wrapped ? NTE_BAD_DATA : NTE_INVALID_PARAMETER;
    case BlobFault::kWrongMagic:
      // A CNG public blob of another kind is a bad call; a private one of another kind bad data.
      return cngPublic ? NTE_INVALID_PARAMETER : NTE_BAD_DATA;
    default:
      return NTE_BAD_DATA;
  }
}

// Reads either form; the key spec comes from a CryptoAPI blob's algorithm. `decrypt` unwraps the
// body of a private blob in place.
template <typename Decrypt>
SECURITY_STATUS ParseBlob(ByteView blob, bool cryptoApiForm, KeyHalf half, Decrypt decrypt,
                          RsaKeyParts& key, DWORD& keySpec) {
  ByteReader in(blob);
  BLOBHEADER legacy{};
  BCRYPT_RSAKEY_BLOB header{};
  if (cryptoApiForm ? !in.Record(legacy) : !in.Record(header)) return NTE_INVALID_PARAMETER;
  keySpec = AT_KEYEXCHANGE;
  if (cryptoApiForm) {
    const auto keySlot = KeySlotOfRsaAlgorithm(legacy.aiKeyAlg);
    if (!keySlot) return NTE_BAD_ALGID;
    keySpec = *keySlot == kExchangeSlot ? AT_KEYEXCHANGE : AT_SIGNATURE;
  }
  SecureBytes body = ToSecureBytes(in.Rest());
  bool wrapped = false;
  if (half == KeyHalf::kPrivate) {
    RETURN_IF_FAILED(decrypt(body, wrapped));
  }
  const BlobFault fault =
      cryptoApiForm ? ParseRsaBlobBody(body, half, key) : ParseCngRsaBody(header, body, half, key);
  return BlobError(fault, wrapped, !cryptoApiForm && half == KeyHalf::kPublic);
}

}  // namespace

SECURITY_STATUS CKspContext::ImportKey(NCRYPT_KEY_HANDLE importKey, LPCWSTR blobType,
                                       const NCryptBufferDesc* parameters, NCRYPT_KEY_HANDLE* key,
                                       const BYTE* data, DWORD size, DWORD flags) {
  if (const SECURITY_STATUS failure = Refresh()) return Failed(failure);
  if (!key || !data || !size) return Failed(NTE_INVALID_PARAMETER);
  constexpr DWORD kAccepted = NCRYPT_NO_KEY_VALIDATION | NCRYPT_MACHINE_KEY_FLAG |
                              NCRYPT_OVERWRITE_KEY_FLAG | kDoNotFinalize;
  if (flags & ~kAccepted) return Failed(NTE_BAD_FLAGS);
  if (flags & NCRYPT_MACHINE_KEY_FLAG) return Failed(NTE_NOT_SUPPORTED);
  const BlobType* type = FindBlobType(blobType);
  if (!type) return Failed(NTE_NOT_SUPPORTED);
  if (size < type->minimumSize) return Failed(NTE_INVALID_PARAMETER);
  const ByteView blob(data, size);
  if (type->half == KeyHalf::kPublic) {
    if (flags & (NCRYPT_OVERWRITE_KEY_FLAG | kDoNotFinalize | kPublicRefused)) {
      return Failed(NTE_BAD_FLAGS);
    }
    return ImportPublicKey(blob, type->cryptoApiForm, key);
  }
  std::optional<std::wstring> name;
  if (const SECURITY_STATUS failure = ParseNCryptBufferDesc(parameters, name)) {
    return Failed(failure);
  }
  if (name && !(flags & NCRYPT_OVERWRITE_KEY_FLAG) && KeyNameExists(*name)) {
    return Failed(NTE_EXISTS);
  }
  return ImportPrivateKey(importKey, std::move(name), blob, type->cryptoApiForm, key);
}

SECURITY_STATUS CKspContext::ImportPublicKey(ByteView data, bool cryptoApiForm,
                                             NCRYPT_KEY_HANDLE* key) {
  RsaKeyParts parts;
  DWORD keySpec = AT_KEYEXCHANGE;
  const auto noDecryption = [](SecureBytes&, bool&) { return S_OK; };
  if (const SECURITY_STATUS failure =
          ParseBlob(data, cryptoApiForm, KeyHalf::kPublic, noDecryption, parts, keySpec)) {
    return Failed(failure);
  }
  const ObjPtr object = MakeRsaPublicKey(parts);
  if (!object) return Failed(NTE_NO_MEMORY);
  for (const CK_ATTRIBUTE_TYPE type : {CKA_TOKEN, CKA_PRIVATE, CKA_LOCAL}) {
    object->SetAttributeBool(type, false);
  }
  *key = AddKey(std::make_shared<KSP_KEY_PARAMS>(
      KSP_KEY_PARAMS{.keySpec = keySpec,
                     .length = static_cast<DWORD>(8 * parts.modulus.size()),
                     .keyUsage = KeyUsageOfSpec(keySpec),
                     .persisted = true,
                     .open = true,
                     .sessionOnly = true,
                     .publicKey = object}));
  return S_OK;
}

// Everything about the blob is checked before the card is touched, and the new pair is stored
// before the key that it replaces goes.
SECURITY_STATUS CKspContext::ImportPrivateKey(NCRYPT_KEY_HANDLE importKey,
                                              std::optional<std::wstring> name, ByteView data,
                                              bool cryptoApiForm, NCRYPT_KEY_HANDLE* key) {
  const SlotPtr slot = BoundSlot();
  if (!slot) return Failed(NTE_NO_MEMORY);
  if (!slot->HasToken()) return Failed(NTE_NO_KEY);
  RsaKeyParts parts;
  DWORD keySpec = AT_KEYEXCHANGE;
  const auto unwrap = [&](SecureBytes& body, bool& wrapped) {
    if (!importKey) return S_OK;
    wrapped = true;
    return DecryptWithKey(importKey, body) == S_OK ? S_OK : NTE_BAD_DATA;
  };
  if (const SECURITY_STATUS failure =
          ParseBlob(data, cryptoApiForm, KeyHalf::kPrivate, unwrap, parts, keySpec)) {
    return Failed(failure);
  }
  if (const SECURITY_STATUS failure = EnsureLogin(nullptr)) return failure;
  const std::wstring container = name.value_or(NewContainerName());
  IContainerManager* containers = slot->GetContainerManager();
  if (!containers) return Failed(NTE_FAIL);
  const KeySlot keySlot = KeySlotOfKeySpec(keySpec);
  const KeyPair keys = MakeImportedRsaPair(parts, keySlot, KeyIdText(container, keySpec));
  if (!keys.publicKey || !keys.privateKey) return Failed(NTE_NO_MEMORY);
  for (const ObjPtr& half : {keys.publicKey, keys.privateKey}) {
    half->SetAttributeBool(CKA_LOCAL, false);
  }
  if (!GetAlgFactory()) return Failed(NTE_NO_MEMORY);
  // A card without room for the key files is full.
  if (const CK_RV imported = ImportToCard(*slot, keys)) {
    return Failed(imported == CKR_DEVICE_MEMORY ? NTE_TOKEN_KEYSET_STORAGE_FULL : NTE_FAIL);
  }
  // Into the container of that name, or a new one that appears with the keys.
  const auto existing = containers->FindContainer(container);
  ContainerId id = existing.value_or(0);
  const CK_RV stored = existing ? ReplaceKeys(*slot, {id, keySlot}, keys)
                                : StoreKeysInNewContainer(*slot, container, keySlot, keys, id);
  if (stored == CKR_DEVICE_MEMORY) return Failed(NTE_TOKEN_KEYSET_STORAGE_FULL);
  if (stored != CKR_OK) return Failed(NTE_FAIL);
  *key = AddKey(std::make_shared<KSP_KEY_PARAMS>(
      KSP_KEY_PARAMS{.name = container,
                     .keySpec = keySpec,
                     .length = static_cast<DWORD>(8 * parts.modulus.size()),
                     .keyUsage = KeyUsageOfSpec(keySpec),
                     .persisted = true,
                     .open = true,
                     .publicKey = keys.publicKey,
                     .privateKey = keys.privateKey,
                     .token = slot}));
  // A key of the same name and spec that the context knew is the one just displaced.
  std::erase_if(keys_, [&](const auto& entry) {
    return entry.first != *key && !entry.second->sessionOnly && entry.second->keySpec == keySpec &&
           SameKeyName(entry.second->name, container) && entry.second->IsOn(slot);
  });
  return S_OK;
}

SECURITY_STATUS CKspContext::ExportKey(NCRYPT_KEY_HANDLE key, LPCWSTR blobType, BYTE* output,
                                       DWORD outputSize, DWORD* resultSize) {
  if (const SECURITY_STATUS failure = Refresh()) return Failed(failure);
  if (!resultSize || key == 0) return Failed(NTE_INVALID_PARAMETER);
  KSP_KEY_PARAMS* record = nullptr;
  if (const SECURITY_STATUS failure = FindUsableKey(key, record)) return failure;
  if (!record->publicKey) return Failed(NTE_FAIL);
  const BlobType* type = FindBlobType(blobType);
  if (!type || !type->exports) return Failed(NTE_NOT_SUPPORTED);
  const auto blob = type->cryptoApiForm ? BuildRsaPublicBlob(*record->publicKey, CALG_RSA_KEYX)
                                        : BuildCngRsaPublicBlob(*record->publicKey);
  // An exponent that does not fit the blob's 32 bits.
  if (!blob) return Failed(NTE_FAIL);
  return PutOutput(*blob, output, outputSize, resultSize);
}

}  // namespace zorv::tokmod
