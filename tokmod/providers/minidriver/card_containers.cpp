/*
 * Creates, deletes and describes key containers for the host. A create request makes a pair on the
 * card or reads a key from a host blob, and both paths end in Install, which names the keys and
 * puts them in their container. CardGetContainerInfo goes the other way and builds public key
 * blobs from the stored objects. The entry points take the slot with LockObjects before they touch
 * keys; creating and deleting also need a writable context and a logged-in user.
 */
#include "tokmod/providers/minidriver/card_containers.h"

#include <cstring>

#include "tokmod/core/objects/ec_params.h"
#include "tokmod/core/store/container_keys.h"
#include "tokmod/providers/common/key_replacement.h"
#include "tokmod/providers/minidriver/ecc_key_blob.h"

namespace zorv::tokmod {
namespace {

constexpr BYTE kMaxContainerIndex = 35;

bool IsRsaSize(DWORD bits) { return 512 <= bits && bits <= 2048; }

ObjectBuilder EcKeyTemplate(CK_OBJECT_CLASS keyClass, KeySlot slot) {
  return TokenKeyTemplate(keyClass, CKK_EC, slot).Value(CKA_EC_PARAMS, kP256Params);
}

KeyPair MakeEcPairToGenerate(KeySlot slot) {
  return {EcKeyTemplate(CKO_PUBLIC_KEY, slot).Create(),
          EcKeyTemplate(CKO_PRIVATE_KEY, slot).True({CKA_SIGN_RECOVER, CKA_UNWRAP}).Create()};
}

// The public key must be there, since the id that both halves share is computed from it. The
// private key may be null, as after the import of a public blob.
DWORD Install(CardCall& call, KeyLocation location, const KeyPair& keys) {
  const Bytes id = KeyIdOf(GetPublicKeyBytes(*keys.publicKey));
  for (const ObjPtr& key : {keys.publicKey, keys.privateKey}) {
    if (!key) continue;
    key->SetAttribute(CKA_ID, id);
    key->SetAttribute(CKA_LABEL, AsBytes(kProviderKeyLabel));
  }
  return MapToCardError(ReplaceKeys(call.slot(), location, keys));
}

DWORD Generate(CardCall& call, BYTE index, KeySpecKind kind, DWORD bits) {
  if (kind.keyType == CKK_RSA && !IsRsaSize(bits)) return SCARD_E_INVALID_PARAMETER;
  const KeyPair keys = kind.keyType == CKK_RSA ? MakeRsaPairToGenerate(kind.slot, bits)
                                               : MakeEcPairToGenerate(kind.slot);
  if (GenerateOnCard(call.slot(), keys) != CKR_OK) return SCARD_E_UNEXPECTED;
  const DWORD installed = Install(call, {index, kind.slot}, keys);
  // The generation is closed whether or not the keys were installed, and is told which it was. Its
  // own result is dropped, so the host learns how Install ended.
  static_cast<void>(
      FinishGeneration(call.slot(), installed == ERROR_SUCCESS ? CKR_OK : CKR_GENERAL_ERROR));
  return installed;
}

DWORD Import(CardCall& call, KeyLocation location, const KeyPair& keys) {
  for (const ObjPtr& key : {keys.publicKey, keys.privateKey}) {
    if (key) key->SetAttributeBool(CKA_EXTRACTABLE, false);
  }
  if (ImportToCard(call.slot(), keys) != CKR_OK) return SCARD_E_UNEXPECTED;
  return Install(call, location, keys);
}

// The host passes a blob without its length, so each header is checked before more is read.
DWORD ImportRsaKeyBlob(CardCall& call, BYTE index, const BYTE* blob) {
  BLOBHEADER header;
  std::memcpy(&header, blob, sizeof header);
  if (header.bVersion != CUR_BLOB_VERSION || header.reserved != 0) return SCARD_E_INVALID_PARAMETER;
  const auto slot = KeySlotOfRsaAlgorithm(header.aiKeyAlg);
  const bool isPrivate = header.bType == PRIVATEKEYBLOB;
  if (!slot || (!isPrivate && header.bType != PUBLICKEYBLOB)) return SCARD_E_UNSUPPORTED_FEATURE;

  // The RSAPUBKEY is the start of the body, so this pointer is not moved past it: the parser gets
  // that header together with the numbers behind it.
  const BYTE* body = blob + sizeof header;
  RSAPUBKEY keyHeader;
  std::memcpy(&keyHeader, body, sizeof keyHeader);
  const KeyHalf half = isPrivate ? KeyHalf::kPrivate : KeyHalf::kPublic;
  RsaKeyParts parts;
  // The bit length is checked first, because the size of the view over the host's memory is
  // computed from it. A value such as 4096 stops here, before the parser runs.
  if (!IsRsaSize(keyHeader.bitlen) ||
      ParseRsaBlobBody({body, RsaBlobBodySize(half, keyHeader.bitlen)}, half, parts) !=
          BlobFault::kNone) {
    return SCARD_E_INVALID_PARAMETER;
  }
  KeyPair keys = MakeImportedRsaPair(parts, *slot, {});
  // A public blob has only the public half; the null makes Import and Install pass over the
  // private one.
  if (!isPrivate) keys.privateKey = nullptr;
  return Import(call, {index, *slot}, keys);
}

DWORD ImportEccKeyBlob(CardCall& call, BYTE index, const BYTE* blob) {
  // Only the header is viewed until it has shown a private blob with P-256 coordinates, since the
  // view of kEccPrivateBlobSize bytes fits no other size.
  const ByteView header(blob, kEccBlobHeaderSize);
  const auto slot = KeySlotOfEccPrivateBlob(header);
  if (!slot) return SCARD_E_UNSUPPORTED_FEATURE;
  if (!HasP256CoordinateSize(header)) return SCARD_E_INVALID_PARAMETER;
  const auto parts = ParseEccPrivateBlob({blob, kEccPrivateBlobSize});
  if (!parts) return SCARD_E_INVALID_PARAMETER;
  const KeyPair keys = {
      EcKeyTemplate(CKO_PUBLIC_KEY, *slot).Value(CKA_EC_POINT, parts->point).Create(),
      EcKeyTemplate(CKO_PRIVATE_KEY, *slot).Value(CKA_VALUE, parts->privateValue).Create()};
  return Import(call, {index, *slot}, keys);
}

// Empty for no key.
DWORD GetContainerPublicKeyBlob(const ObjPtr& key, Bytes& blob) {
  if (!key) return ERROR_SUCCESS;
  if (!key->IsTrue(CKA_VERIFY)) return SCARD_E_UNEXPECTED;
  const KeySlot usage = GetContainerKeySpec(*key);
  std::optional<Bytes> built;
  if (KeyTypeOf(*key) == CKK_RSA) {
    built = BuildRsaPublicBlob(*key, usage == kExchangeSlot ? CALG_RSA_KEYX : CALG_RSA_SIGN);
  } else if (GetKeySizeBits(*key) == 8 * kEccCoordinateSize) {
    built = BuildEccPublicBlob(key->Value(CKA_EC_POINT), usage);
  }
  if (!built) return SCARD_E_INVALID_PARAMETER;
  blob = std::move(*built);
  return ERROR_SUCCESS;
}

// Finds up to four objects, exchange keys before signature keys and public before private. Absent
// ones are skipped, so the list is empty exactly when the container has no key.
ObjList KeysOf(const IContainerManager& containers, ContainerId id) {
  ObjList keys;
  for (KeySlot slot : {kExchangeSlot, kSignatureSlot}) {
    for (KeyIndex index : {kPublicKeyIndex, kPrivateKeyIndex}) {
      if (ObjPtr key = containers.GetObject({id, slot}, index)) keys.push_back(key);
    }
  }
  return keys;
}

}  // namespace

// For example, AT_ECDHE_P256 (6) gives CKK_EC with kExchangeSlot, while AT_ECDHE_P521 (8) is not
// in the table and gives nothing.
std::optional<KeySpecKind> FindKeySpec(DWORD keySpec) {
  constexpr std::pair<DWORD, KeySpecKind> kKeySpecs[] = {{AT_KEYEXCHANGE, {CKK_RSA, kExchangeSlot}},
                                                         {AT_SIGNATURE, {CKK_RSA, kSignatureSlot}},
                                                         {AT_ECDHE_P256, {CKK_EC, kExchangeSlot}},
                                                         {AT_ECDSA_P256, {CKK_EC, kSignatureSlot}}};
  for (const auto& [number, kind] : kKeySpecs) {
    if (number == keySpec) return kind;
  }
  return std::nullopt;
}

DWORD CardCreateContainer(CardCall& call, BYTE index, DWORD flags, DWORD keySpec, DWORD bits,
                          const BYTE* blob) {
  RETURN_IF_FAILED(call.RequireWritable());
  if (index > kMaxContainerIndex) return SCARD_E_NO_KEY_CONTAINER;
  const auto kind = FindKeySpec(keySpec);
  if (!kind) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(call.LockObjects());
  // Asked only after LockObjects, so that the login state is read while the slot is held.
  RETURN_IF_FAILED(call.RequireUser());
  // The flags are compared as whole values, so both together are refused: 1 | 2 is 3, which
  // matches neither. Generation ignores blob, and import ignores bits.
  if (flags == CARD_CREATE_CONTAINER_KEY_GEN) return Generate(call, index, *kind, bits);
  if (flags != CARD_CREATE_CONTAINER_KEY_IMPORT || !blob) return SCARD_E_INVALID_PARAMETER;
  return kind->keyType == CKK_RSA ? ImportRsaKeyBlob(call, index, blob)
                                  : ImportEccKeyBlob(call, index, blob);
}

DWORD CardDeleteContainer(CardCall& call, BYTE index, DWORD reserved) {
  RETURN_IF_FAILED(call.RequireWritable());
  if (reserved != 0) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(call.LockObjects());
  RETURN_IF_FAILED(call.RequireUser());
  // The keys leave the container at one write, and only then are deleted. A container without a
  // key is no container to the host, so it goes with them; its certificate stays on the token,
  // for the host deletes a certificate file itself when it means to.
  return MapToCardError(call.containers().DetachObjects(KeysOf(call.containers(), index), true));
}

DWORD CardGetContainerInfo(CardCall& call, BYTE index, DWORD flags, CONTAINER_INFO* info) {
  if (flags != 0 || !info) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(CheckRecordVersion(info->dwVersion));
  if (index > kMaxContainerIndex) return SCARD_E_NO_KEY_CONTAINER;
  RETURN_IF_FAILED(call.LockObjects());
  // A private key alone is enough for the container to count; its public blob then goes out as
  // null with size 0.
  if (KeysOf(call.containers(), index).empty()) return SCARD_E_NO_KEY_CONTAINER;
  // Indexed by KeySlot, so the slots must have the values 0 and 1.
  std::array<Bytes, 2> blobs;
  for (KeySlot slot : kKeySlots) {
    const ObjPtr key = call.containers().GetObject({index, slot}, kPublicKeyIndex);
    RETURN_IF_FAILED(GetContainerPublicKeyBlob(key, blobs[slot]));
  }

  CONTAINER_INFO out{.dwVersion = 1};
  RETURN_IF_FAILED(call.HandOver(blobs[kExchangeSlot], out.pbKeyExPublicKey, out.cbKeyExPublicKey));
  // If the second copy fails, the first must be freed here, for the host would not learn of it.
  // The host's record is written last, so an error leaves it unchanged.
  ScopeExit giveUp([&] { call.FreeHostBuffer(out.pbKeyExPublicKey); });
  RETURN_IF_FAILED(call.HandOver(blobs[kSignatureSlot], out.pbSigPublicKey, out.cbSigPublicKey));
  giveUp.Dismiss();
  *info = out;
  return ERROR_SUCCESS;
}

}  // namespace zorv::tokmod
