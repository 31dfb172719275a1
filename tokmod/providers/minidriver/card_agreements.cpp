#include "tokmod/providers/minidriver/card_agreements.h"

#include <bcrypt.h>

#include "base/text.h"
#include "tokmod/core/store/container_keys.h"
#include "tokmod/mechanisms/ec/ec_key.h"
#include "tokmod/providers/common/signed_hashes.h"
#include "tokmod/providers/minidriver/ecc_key_blob.h"

namespace zorv::tokmod {
namespace {

DWORD ComputeEcdhSecret(const ObjPtr& key, ByteView peerPoint, SecureBytes& secret) {
  if (!key || KeyTypeOf(*key) != CKK_EC || GetKeySizeBits(*key) != 8 * kEccCoordinateSize) {
    return SCARD_E_INVALID_PARAMETER;
  }
  const ByteView value = key->Value(CKA_VALUE);
  if (value.empty()) return SCARD_E_UNSUPPORTED_FEATURE;
  auto own = EcKeyNew(kEcCurveP256);
  if (!own || !EcKeySetPrivate(*own, value)) return SCARD_F_INTERNAL_ERROR;
  auto computed = EcdhComputeSecret(*own, peerPoint);
  if (!computed) return SCARD_F_INTERNAL_ERROR;
  secret = std::move(*computed);
  return ERROR_SUCCESS;
}

// Chooses the hash and puts the prefixes and suffixes around the secret, in the list's order.
DWORD ApplyKdfParameters(const BCryptBufferDesc& list, const HashAlgorithm*& hash,
                         SecureBytes& secret) {
  if (list.ulVersion != BCRYPTBUFFER_VERSION || (list.cBuffers != 0 && !list.pBuffers)) {
    return SCARD_E_INVALID_PARAMETER;
  }
  for (const BCryptBuffer& buffer : std::span(list.pBuffers, list.cBuffers)) {
    if (buffer.cbBuffer != 0 && !buffer.pvBuffer) return SCARD_E_INVALID_PARAMETER;
    const ByteView bytes = AsBytes(buffer.pvBuffer, buffer.cbBuffer);
    if (buffer.BufferType == KDF_HASH_ALGORITHM) {
      const auto* name = static_cast<const wchar_t*>(buffer.pvBuffer);
      hash = FindHashByName(UpToZero(name, bytes.size() / sizeof(wchar_t)));
      if (!hash) return SCARD_E_INVALID_PARAMETER;
    } else if (buffer.BufferType == KDF_SECRET_PREPEND) {
      secret = Concat<SecureBytes>({bytes, secret});
    } else if (buffer.BufferType == KDF_SECRET_APPEND) {
      Append(secret, bytes);
    } else {
      return SCARD_E_INVALID_PARAMETER;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace

DWORD CardConstructDHAgreement(CardCall& call, CARD_DH_AGREEMENT_INFO* info) {
  if (!info || info->dwFlags != 0 || info->dwPublicKey == 0 || !info->pbPublicKey) {
    return SCARD_E_INVALID_PARAMETER;
  }
  if (info->dwVersion != 2) return ERROR_REVISION_MISMATCH;
  const auto peerPoint = ParseEcdhPublicBlob({info->pbPublicKey, info->dwPublicKey});
  if (!peerPoint) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(call.LockObjects());
  RETURN_IF_FAILED(call.RequireUser());
  const auto holdsKey = [&](KeySlot slot) {
    return call.containers().GetObject({info->bContainerIndex, slot}, kPrivateKeyIndex) != nullptr;
  };
  if (!holdsKey(kExchangeSlot)) {
    return holdsKey(kSignatureSlot) ? SCARD_E_INVALID_PARAMETER : SCARD_E_NO_KEY_CONTAINER;
  }

  const DhAgreementRecord agreement{info->bContainerIndex, ToBytes(*peerPoint)};
  for (BYTE index = 1; index != 0; ++index) {
    if (!call.context().agreements.try_emplace(index, agreement).second) continue;
    info->bSecretAgreementIndex = index;
    return ERROR_SUCCESS;
  }
  return SCARD_E_NO_MEMORY;
}

DWORD CardDeriveKey(CardCall& call, CARD_DERIVE_KEY* info) {
  RETURN_IF_FAILED(call.RequireWritable());
  if (!info || !info->pwszKDF || std::wstring_view(info->pwszKDF) != BCRYPT_KDF_HASH) {
    return SCARD_E_INVALID_PARAMETER;
  }
  if (info->dwVersion != 1) return ERROR_REVISION_MISMATCH;
  if (info->dwFlags & ~(CARD_RETURN_KEY_HANDLE | CARD_BUFFER_SIZE_ONLY)) {
    return SCARD_E_INVALID_PARAMETER;
  }
  RETURN_IF_FAILED(call.LockObjects());
  const auto found = call.context().agreements.find(info->bSecretAgreementIndex);
  if (found == call.context().agreements.end()) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(call.RequireUser());
  const auto& [container, peerPoint] = found->second;
  if (!call.containers().GetContainerName(container)) return SCARD_E_NO_KEY_CONTAINER;

  SecureBytes secret;
  const ObjPtr key = call.containers().GetObject({container, kExchangeSlot}, kPrivateKeyIndex);
  RETURN_IF_FAILED(ComputeEcdhSecret(key, peerPoint, secret));
  const HashAlgorithm* hash = &kSha1;
  if (const auto* list = static_cast<const BCryptBufferDesc*>(info->pParameterList)) {
    RETURN_IF_FAILED(ApplyKdfParameters(*list, hash, secret));
  }
  info->cbDerivedKey = hash->size;
  if (info->dwFlags & CARD_BUFFER_SIZE_ONLY) return ERROR_SUCCESS;
  return call.HandOver(HashOf(*hash, {secret}), info->pbDerivedKey, info->cbDerivedKey);
}

DWORD CardDestroyDHAgreement(CardCall& call, BYTE index, DWORD flags) {
  RETURN_IF_FAILED(call.RequireWritable());
  if (flags != 0) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(call.Lock());
  RETURN_IF_FAILED(call.RequireUser());
  return call.context().agreements.erase(index) ? ERROR_SUCCESS : SCARD_E_INVALID_PARAMETER;
}

}  // namespace zorv::tokmod
