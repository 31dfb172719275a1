/*
 * Turns CryptoAPI key blobs into keys and back. ImportKey checks the header, binds the context to
 * a token if it has none, and hands the rest of the blob to the method for its type. Symmetric and
 * public keys become session objects, for which AddSessionKey gives a handle; a private key goes
 * to the card and the container, and its handle is a fixed one. ExportKey checks which arguments
 * the blob type allows, then writes either the container's public key or a session key, in the
 * clear or wrapped with RSA.
 */
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "tokmod/core/objects/object_factory.h"
#include "tokmod/providers/common/key_replacement.h"
#include "tokmod/providers/csp/csp_context.h"

namespace zorv::tokmod {
namespace {

// PKCS #1 v1.5 encryption adds at least 11 bytes, so a 256-byte modulus carries up to 245 bytes of
// key.
constexpr size_t kPkcs1Overhead = 11;
constexpr size_t kSimpleBlobHeader = sizeof(BLOBHEADER) + sizeof(ALG_ID);

HRESULT BlobError(BlobFault fault) { return fault == BlobFault::kNone ? S_OK : NTE_BAD_DATA; }

// The sizes that a PLAINTEXTKEYBLOB may give for each algorithm.
bool IsPlainKeySize(ALG_ID algorithm, size_t size) {
  switch (algorithm) {
    case CALG_RC2:
      return size >= 1 && size <= 128;
    case CALG_RC4:
      return size >= 1 && size <= 256;
    case CALG_AES_128:
    case CALG_AES_192:
    case CALG_AES_256:
      return size >= 16 && size <= 32;
    case 0x6628:
      return size == 16 || size == 32;
    default:
      return FindSymmetric(algorithm) && size == FindSymmetric(algorithm)->generatedBytes;
  }
}

// The ALG_ID that an exported blob names: AES by its length, and SCB2 as well.
ALG_ID ExportAlgId(CK_KEY_TYPE type, size_t length) {
  if (type == CKK_AES)
    return length == 32 ? CALG_AES_256 : length == 24 ? CALG_AES_192 : CALG_AES_128;
  const SymmetricAlgorithm* row = FindSymmetricByKeyType(type);
  return row ? row->id : 0;
}

BOOL AnswerBlob(ByteView blob, BYTE* data, DWORD* length) {
  // With a buffer that is too small *length keeps its old value; a call with null data is the way
  // to learn the size.
  if (data && *length < blob.size()) return Fail(ERROR_MORE_DATA);
  if (data) std::ranges::copy(blob, data);
  *length = blob.size();
  return TRUE;
}

}  // namespace

BOOL CCspContext::ImportKey(const BYTE* blob, DWORD length, HCRYPTKEY wrappingKey, DWORD flags,
                            HCRYPTKEY* key) {
  BLOBHEADER header;
  // A null blob is read as zero bytes, so that the reader has no range over a null pointer.
  ByteReader in({blob, blob ? length : 0});
  if (!key || !blob || !in.Record(header)) return Fail(ERROR_INVALID_PARAMETER);
  if (header.bVersion != CUR_BLOB_VERSION || header.reserved != 0) return Fail(NTE_BAD_VER);
  // Taken before BindToken, which may change slotId(); the locking below depends on how things
  // stood on entry.
  const bool wasBound = slotId() != 0;
  if (!wasBound && !BindToken(flags, containerName_, L"")) return Fail(NTE_FAIL);
  const SlotPtr slot = BoundSlot();
  // A slot id of 0 passes even now; ImportPublicKey, for one, asks for no slot.
  if (slotId() != 0 && (!slot || !slot->HasToken())) return Fail(NTE_FAIL);
  // A context that was bound just now is not locked by the export.
  std::optional<LockedSlot> locked;
  if (slot && !wasBound) {
    // The lock is held until the import returns, and the refresh comes before a key is looked up
    // on the newly bound token.
    if (!locked.emplace(slot) || slot->RefreshObjects() != CKR_OK) return Fail(NTE_FAIL);
  }
  const ByteView body = in.Rest();
  switch (header.bType) {
    case PLAINTEXTKEYBLOB:
      return ImportPlainTextKey(header.aiKeyAlg, body, key);
    case PRIVATEKEYBLOB:
      return ImportPrivateKey(header.aiKeyAlg, body, wrappingKey, key);
    case PUBLICKEYBLOB:
      return ImportPublicKey(header.aiKeyAlg, body, key);
    // The wrapping key is not passed on, since ImportSimpleKey unwraps with the container's own
    // exchange key.
    case SIMPLEBLOB:
      return ImportSimpleKey(header.aiKeyAlg, body, key);
    default:
      return Fail(NTE_BAD_TYPE);
  }
}

BOOL CCspContext::ImportPlainTextKey(ALG_ID algorithm, ByteView body, HCRYPTKEY* key) {
  if (IsVerifyContext()) return Fail(NTE_PERM);
  if (!OpenContainer()) return Fail(NTE_FAIL);
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  ByteReader in(body);
  uint32_t size = 0;
  ByteView value;
  if (!in.Le32(size)) return Fail(NTE_BAD_DATA);
  const SymmetricAlgorithm* row = FindSymmetric(algorithm);
  if (!row) return Fail(NTE_BAD_ALGID);
  // The body is a 4-byte little-endian length and then the key: 20 00 00 00 in hex and 32 bytes
  // for a 256-bit AES key. Bytes after the key are ignored.
  if (!IsPlainKeySize(algorithm, size) || !in.Take(size, value)) return Fail(NTE_BAD_DATA);
  const ObjPtr object = ObjectBuilder(CKO_SECRET_KEY)
                            .ULong(CKA_KEY_TYPE, row->keyType)
                            .Bool(CKA_TOKEN, false)
                            .Value(CKA_ID, AsBytes(AnsiContainerName()))
                            .True({CKA_DECRYPT})
                            .Value(CKA_VALUE, value)
                            .Create();
  if (!object) return Fail(NTE_FAIL);
  const HRESULT added = AddSessionKey(object, {}, key);
  return added == S_OK ? TRUE : Fail(added);
}

// Everything about the blob is checked before the card is touched. The new pair is stored before
// the old one goes, so that a failure leaves the container as it was.
BOOL CCspContext::ImportPrivateKey(ALG_ID algorithm, ByteView body, HCRYPTKEY wrappingKey,
                                   HCRYPTKEY* key) {
  if (IsVerifyContext()) return Fail(NTE_PERM);
  const auto keySlot = KeySlotOfRsaAlgorithm(algorithm);
  if (!keySlot) return Fail(NTE_BAD_ALGID);
  // Decrypt works in place and the blob belongs to the caller, so a copy is decrypted; it is
  // SecureBytes because it will hold the private key.
  SecureBytes copy(body.begin(), body.end());
  if (wrappingKey) {
    DWORD size = copy.size();
    if (copy.empty() || !Decrypt(wrappingKey, TRUE, copy.data(), &size)) {
      return Fail(NTE_BAD_DATA);
    }
    // Decrypt leaves the plain length in `size`; the tail past it is not part of the key.
    copy.resize(size);
  }
  RsaKeyParts parts;
  if (const HRESULT fault = BlobError(ParseRsaBlobBody(copy, KeyHalf::kPrivate, parts))) {
    return Fail(fault);
  }
  if (!EnsureLogin()) return FALSE;
  const SlotPtr slot = BoundSlot();
  IContainerManager* containers = slot ? Containers(*slot) : nullptr;
  if (!containers || containerName_.empty()) return Fail(NTE_FAIL);
  *key = *keySlot == kExchangeSlot ? kExchangeKeyHandle : kSignatureKeyHandle;
  const KeyPair keys =
      MakeImportedRsaPair(parts, *keySlot, KeyIdText(*keySlot == kExchangeSlot ? 1 : 2));
  if (!keys.publicKey || !keys.privateKey) return Fail(NTE_NO_MEMORY);
  // CKA_LOCAL says that a key was generated on the token, which an imported pair was not.
  for (const ObjPtr& half : {keys.publicKey, keys.privateKey}) {
    half->SetAttributeBool(CKA_LOCAL, false);
  }
  // A card without room for the key files, or for a new container's records, is full.
  if (const CK_RV imported = ImportToCard(*slot, keys)) {
    return Fail(imported == CKR_DEVICE_MEMORY ? NTE_TOKEN_KEYSET_STORAGE_FULL : NTE_FAIL);
  }
  // Into the context's container, or a new one that appears with the keys.
  const auto existing = containers->FindContainer(containerName_);
  // Replacing a pair also deletes the old certificate, which belongs to the old public key. With
  // no container yet, `id` starts at 0 and StoreKeysInNewContainer receives it to fill in.
  ContainerId id = existing.value_or(0);
  const CK_RV stored = existing
                           ? ReplaceKeys(*slot, {id, *keySlot}, keys, OldCertificate::kDelete)
                           : StoreKeysInNewContainer(*slot, containerName_, *keySlot, keys, id);
  if (stored == CKR_DEVICE_MEMORY)
    return Fail(existing ? NTE_NO_MEMORY : NTE_TOKEN_KEYSET_STORAGE_FULL);
  if (stored != CKR_OK) return Fail(NTE_FAIL);
  // Set only now, so a failed store leaves the context's container id alone.
  containerId_ = id;
  return TRUE;
}

BOOL CCspContext::ImportPublicKey(ALG_ID algorithm, ByteView body, HCRYPTKEY* key) {
  if (!KeySlotOfRsaAlgorithm(algorithm)) return Fail(NTE_BAD_ALGID);
  RsaKeyParts parts;
  if (const HRESULT fault = BlobError(ParseRsaBlobBody(body, KeyHalf::kPublic, parts))) {
    return Fail(fault);
  }
  const ObjPtr object = MakeRsaPublicKey(parts);
  const std::string container = AnsiContainerName();
  // The name is stored with its ending zero, hence size() + 1.
  object->SetAttribute(CKA_CONTAINER_NAME, AsBytes(container.c_str(), container.size() + 1));
  object->SetAttributeBool(CKA_TOKEN, false);
  object->SetAttributeBool(CKA_PRIVATE, false);
  object->SetAttributeBool(CKA_LOCAL, false);
  const HRESULT added = AddSessionKey(object, {}, key);
  return added == S_OK ? TRUE : Fail(added);
}

BOOL CCspContext::ImportSimpleKey(ALG_ID algorithm, ByteView body, HCRYPTKEY* key) {
  ByteReader in(body);
  // The ALG_ID here names the wrapping algorithm and is skipped unread.
  if (!in.Skip(sizeof(ALG_ID))) return Fail(NTE_BAD_DATA);
  SecureBytes copy(in.Rest().begin(), in.Rest().end());
  if (!EnsureLogin()) return FALSE;
  const ObjPtr exchangeKey = GetContainerObject(kExchangeSlot, kPrivateKeyIndex);
  if (!exchangeKey) return Fail(NTE_BAD_KEYSET);
  const SymmetricAlgorithm* row = algorithm == 0x6605 ? nullptr : FindSymmetric(algorithm);
  if (!row) return Fail(NTE_BAD_ALGID);
  // The wrapped key must be exactly one RSA block, 256 bytes for a 2048-bit modulus.
  if (copy.size() != exchangeKey->Value(CKA_MODULUS).size()) return Fail(NTE_BAD_DATA);
  DWORD size = copy.size();
  // `size` goes in as the block length and comes back as the key length, say 256 and then 16, and
  // the object takes that many bytes.
  if (!Decrypt(kExchangeKeyHandle, FALSE, copy.data(), &size)) return Fail(NTE_FAIL);
  const ObjPtr object = ObjectBuilder(CKO_SECRET_KEY)
                            .ULong(CKA_KEY_TYPE, row->keyType)
                            .Bool(CKA_TOKEN, false)
                            .Value(CKA_ID, AsBytes(AnsiContainerName()))
                            .True({CKA_DECRYPT})
                            .Value(CKA_VALUE, ByteView(copy).first(size))
                            .Create();
  if (!object) return Fail(NTE_FAIL);
  const HRESULT added = AddSessionKey(object, {}, key);
  return added == S_OK ? TRUE : Fail(added);
}

BOOL CCspContext::ExportKey(HCRYPTKEY key, HCRYPTKEY wrappingKey, DWORD blobType, DWORD flags,
                            BYTE* data, DWORD* length) {
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  switch (blobType) {
    case SIMPLEBLOB:
      if (!wrappingKey) return Fail(NTE_BAD_KEY);
      if (flags) return Fail(NTE_BAD_FLAGS);
      return ExportSymmetricKey(key, wrappingKey, data, length);
    case PUBLICKEYBLOB:
      if (wrappingKey) return Fail(NTE_BAD_KEY);
      if (flags) return Fail(NTE_BAD_FLAGS);
      if (!IsContainerKeyHandle(key)) return Fail(NTE_BAD_KEY);
      return ExportPublicKeyBlob(key, data, length);
    // Private keys are never exported, whatever the other arguments.
    case PRIVATEKEYBLOB:
      return Fail(NTE_PERM);
    case PLAINTEXTKEYBLOB:
      if (IsVerifyContext()) return Fail(NTE_PERM);
      if (wrappingKey) return Fail(NTE_BAD_FLAGS);
      return ExportSymmetricKey(key, 0, data, length);
    default:
      return Fail(NTE_BAD_TYPE);
  }
}

BOOL CCspContext::ExportPublicKeyBlob(HCRYPTKEY key, BYTE* data, DWORD* length) {
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  const KeySlot keySlot = key == kExchangeKeyHandle ? kExchangeSlot : kSignatureSlot;
  const ObjPtr publicKey = GetContainerObject(keySlot, kPublicKeyIndex);
  // Both key slots export as an exchange key.
  const auto blob = publicKey ? BuildRsaPublicBlob(*publicKey, CALG_RSA_KEYX) : std::nullopt;
  if (!blob) return Fail(NTE_BAD_KEY);
  return AnswerBlob(*blob, data, length);
}

BOOL CCspContext::ExportSymmetricKey(HCRYPTKEY key, HCRYPTKEY wrappingKey, BYTE* data,
                                     DWORD* length) {
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  const ObjPtr object = SessionObject(key);
  if (!object) return Fail(NTE_BAD_KEY);
  const auto extractable = object->Bool(CKA_EXTRACTABLE);
  // A missing CKA_EXTRACTABLE has an error of its own, apart from that of a key marked as not to
  // be exported.
  if (!extractable) return Fail(NTE_FAIL);
  if (!*extractable) return Fail(NTE_BAD_KEY_STATE);
  if (!object->HasAttribute(CKA_KEY_TYPE) || !object->HasAttribute(CKA_VALUE)) {
    return Fail(NTE_FAIL);
  }
  const KeyRecord* record = FindRecord(key);
  if (!record) return Fail(NTE_BAD_KEY);
  ByteView value = object->Value(CKA_VALUE);
  // Salt added by SetSalt is left out: a 5-byte RC4 key that grew to 16 bytes with 11 of salt goes
  // out as 5. The min keeps the subtraction from going below zero.
  value = value.first(value.size() - std::min(value.size(), record->appendedSalt));
  const ALG_ID algorithm = ExportAlgId(KeyTypeOf(*object), value.size());
  if (!algorithm) return Fail(NTE_BAD_KEY);
  if (!wrappingKey) {
    const SecureBytes blob =
        SecureByteWriter()
            .Put(BytesOf(BLOBHEADER{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, algorithm}))
            .Le32(value.size())
            .Put(value)
            .Take();
    return AnswerBlob(blob, data, length);
  }
  const ObjPtr rsa = RsaKey(wrappingKey, true);
  if (!rsa || KeyTypeOf(*rsa) != CKK_RSA) return Fail(NTE_BAD_KEY);
  const size_t k = rsa->Value(CKA_MODULUS).size();
  // Keeps the divisor below from being zero or wrapping round.
  if (k <= kPkcs1Overhead) return Fail(NTE_BAD_KEY);
  // Counts RSA blocks, rounded up: a 32-byte key under a 256-byte modulus gives (256 + 32 - 12) /
  // 245 = 1 block, so 256 + 12 = 268 bytes. No encryption is run for this answer.
  if (!data) {
    *length = k * ((k + value.size() - 12) / (k - kPkcs1Overhead)) + kSimpleBlobHeader;
    return TRUE;
  }
  AlgFactory::MultiPartPtr encrypter;
  Bytes wrapped;
  if (GetAlgFactory(slot.get())->CreateEncrypt({CKM_RSA_PKCS}, rsa, encrypter) != CKR_OK ||
      encrypter->ExecuteInto(value, wrapped) != CKR_OK) {
    return Fail(NTE_FAIL);
  }
  // The reversal turns the high-byte-first PKCS #11 result into the low-byte-first order of a
  // SIMPLEBLOB.
  const Bytes blob = ByteWriter()
                         .Put(BytesOf(BLOBHEADER{SIMPLEBLOB, CUR_BLOB_VERSION, 0, algorithm}))
                         .Le32(CALG_RSA_KEYX)
                         .Put(Reversed(wrapped))
                         .Take();
  return AnswerBlob(blob, data, length);
}

}  // namespace zorv::tokmod
