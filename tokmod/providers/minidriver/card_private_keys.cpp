#include "tokmod/providers/minidriver/card_private_keys.h"

#include <bcrypt.h>

#include "base/byte_writer.h"
#include "tokmod/core/store/container_keys.h"
#include "tokmod/mechanisms/alg_factory.h"
#include "tokmod/providers/common/signed_hashes.h"
#include "tokmod/providers/minidriver/card_containers.h"

namespace zorv::tokmod {
namespace {

constexpr DWORD kMaxDataSize = 256;

constexpr struct CardAlgorithm {
  ALG_ID id;
  DWORD bits;
  std::wstring_view name;
} kCardAlgorithmTable[] = {
    {CALG_RSA_SIGN, 1024, L"RSA_SIGN"},
    {CALG_RSA_KEYX, 1024, L"RSA_KEYX"},
    {CALG_RC2, 40, L"RC2"},
    {CALG_RC4, 128, L"RC4"},
    {CALG_DES, 56, L"DES"},
    {CALG_3DES, 168, L"3DES"},
    {CALG_AES_128, 128, L"AES-128"},
    {CALG_AES_192, 192, L"AES-192"},
    {CALG_AES_256, 256, L"AES-256"},
    {CALG_SHA1, 160, L"SHA1"},
    {CALG_SHA_256, 256, L"SHA256"},
    {CALG_SHA_384, 384, L"SHA384"},
    {CALG_SHA_512, 512, L"SHA512"},
    {CALG_MD2, 128, L"MD2"},
    {CALG_MD5, 128, L"MD5"},
    {CALG_SSL3_SHAMD5, 288, L"SSL3 SHAMD5"},
    {CALG_HMAC, 0, L"HMAC"},
};

template <typename Key, typename Field>
DWORD LookUp(const Key& key, Field CardAlgorithm::*field, const CardAlgorithm*& algorithm) {
  algorithm = std::ranges::find(kCardAlgorithmTable, key, field);
  return algorithm == std::end(kCardAlgorithmTable) ? SCARD_E_UNSUPPORTED_FEATURE : ERROR_SUCCESS;
}

// Leaves `algorithm` null for data that are signed as they are.
DWORD FindSigningAlgorithm(const CARD_SIGNING_INFO& info, const CardAlgorithm*& algorithm) {
  constexpr DWORD kKnownFlags =
      CRYPT_NOHASHOID | CRYPT_TYPE2_FORMAT | CARD_BUFFER_SIZE_ONLY | CARD_PADDING_INFO_PRESENT;
  const DWORD flags = info.dwSigningFlags;
  if ((flags & ~kKnownFlags) || info.cbData > kMaxDataSize) return SCARD_E_INVALID_PARAMETER;
  if (FindKeySpec(info.dwKeySpec)->keyType == CKK_EC) return ERROR_SUCCESS;

  if (!(flags & CARD_PADDING_INFO_PRESENT)) {
    if (flags & CRYPT_NOHASHOID) return ERROR_SUCCESS;
    if (!(info.aiHashAlg & ALG_CLASS_HASH)) return SCARD_E_INVALID_PARAMETER;
    return LookUp(info.aiHashAlg, &CardAlgorithm::id, algorithm);
  }
  if (info.dwVersion < 2) return SCARD_E_INVALID_PARAMETER;
  if (info.dwPaddingType == CARD_PADDING_PSS) return SCARD_E_UNSUPPORTED_FEATURE;
  const auto* padding = static_cast<const BCRYPT_PKCS1_PADDING_INFO*>(info.pPaddingInfo);
  if (info.dwPaddingType != CARD_PADDING_PKCS1 || !padding) return SCARD_E_INVALID_PARAMETER;
  if (!padding->pszAlgId) return ERROR_SUCCESS;
  return LookUp(std::wstring_view(padding->pszAlgId), &CardAlgorithm::name, algorithm);
}

DWORD GetDataToSign(const CARD_SIGNING_INFO& info, Bytes& data) {
  const CardAlgorithm* algorithm = nullptr;
  RETURN_IF_FAILED(FindSigningAlgorithm(info, algorithm));
  data.assign(info.pbData, info.pbData + info.cbData);
  if (!algorithm) return ERROR_SUCCESS;
  if (8 * info.cbData != algorithm->bits) return SCARD_E_INVALID_PARAMETER;
  auto encoded = EncodeDigestToSign(algorithm->id, data);
  if (!encoded) return SCARD_E_UNSUPPORTED_FEATURE;
  data = std::move(*encoded);
  return ERROR_SUCCESS;
}

DWORD GetSignatureSize(const IObj& key, size_t dataSize, size_t& size) {
  size = GetKeySizeBits(key).value_or(0) / 8;
  const bool isEc = KeyTypeOf(key) == CKK_EC;
  if (size == 0 || (isEc && dataSize > size)) return SCARD_E_INVALID_PARAMETER;
  if (isEc) size *= 2;
  return ERROR_SUCCESS;
}

CK_RV Sign(Slot& slot, const ObjPtr& key, ByteView data, Bytes& signature) {
  const bool isRsa = KeyTypeOf(*key) == CKK_RSA;
  AlgFactory::MultiPartPtr signer;
  RETURN_IF_FAILED(
      slot.GetAlgFactory()->CreateSign({isRsa ? CKM_RSA_PKCS : CKM_ECDSA}, key, signer));
  RETURN_IF_FAILED(signer->ExecuteInto(data, signature));
  if (isRsa) std::ranges::reverse(signature);
  return CKR_OK;
}

CK_RV Decrypt(Slot& slot, const ObjPtr& key, ByteView block, SecureBytes& message) {
  AlgFactory::MultiPartPtr decrypter;
  RETURN_IF_FAILED(slot.GetAlgFactory()->CreateDecrypt({CKM_RSA_PKCS}, key, decrypter));
  return decrypter->ExecuteInto(block, message);
}

// For a host that removes the padding itself; the real padding is gone by now.
SecureBytes Repadded(ByteView message, size_t blockSize) {
  SecureByteWriter block;
  return block.U8(0).U8(2).Fill(blockSize - message.size() - 3, 1).U8(0).Put(message).Take();
}

}  // namespace

DWORD CardSignData(CardCall& call, CARD_SIGNING_INFO* info) {
  if (!info || !info->pbData) return SCARD_E_INVALID_PARAMETER;
  if (info->dwVersion != 1 && info->dwVersion != 2) return ERROR_REVISION_MISMATCH;
  const auto kind = FindKeySpec(info->dwKeySpec);
  if (!kind || info->dwSigningFlags == ~DWORD{0}) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(call.LockObjects());
  RETURN_IF_FAILED(call.RequireUser());
  const KeyLocation location{info->bContainerIndex, kind->slot};
  const ObjPtr key = call.containers().GetObject(location, kPrivateKeyIndex);
  if (!key) return SCARD_E_NO_KEY_CONTAINER;

  size_t size = 0;
  RETURN_IF_FAILED(GetSignatureSize(*key, info->cbData, size));
  if (info->dwSigningFlags & CARD_BUFFER_SIZE_ONLY) {
    info->cbSignedData = size;
    return ERROR_SUCCESS;
  }
  Bytes data, signature;
  RETURN_IF_FAILED(GetDataToSign(*info, data));
  RETURN_IF_FAILED(MapToCardError(Sign(call.slot(), key, data, signature)));
  return call.HandOver(signature, info->pbSignedData, info->cbSignedData);
}

DWORD CardRSADecrypt(CardCall& call, CARD_RSA_DECRYPT_INFO* info) {
  if (!info || !info->pbData) return SCARD_E_INVALID_PARAMETER;
  if (info->dwVersion > 2) return ERROR_REVISION_MISMATCH;
  const bool hostUnpads = info->dwVersion < 2;
  if (!hostUnpads && info->dwPaddingType != CARD_PADDING_PKCS1) return SCARD_E_UNSUPPORTED_FEATURE;
  if (info->dwKeySpec != AT_KEYEXCHANGE) return SCARD_E_INVALID_PARAMETER;
  RETURN_IF_FAILED(call.LockObjects());
  const KeyLocation location{info->bContainerIndex, kExchangeSlot};
  const ObjPtr key = call.containers().GetObject(location, kPrivateKeyIndex);
  if (!key) return SCARD_E_NO_KEY_CONTAINER;
  RETURN_IF_FAILED(call.RequireUser());
  if (KeyTypeOf(*key) != CKK_RSA) return SCARD_E_INVALID_PARAMETER;
  const MutableByteView data(info->pbData, info->cbData);
  if (data.size() != key->Value(CKA_MODULUS).size()) return SCARD_E_INSUFFICIENT_BUFFER;

  SecureBytes message;
  RETURN_IF_FAILED(MapToCardError(Decrypt(call.slot(), key, Reversed(data), message)));
  if (message.size() + 3 > data.size()) return SCARD_E_UNEXPECTED;
  if (hostUnpads) message = Repadded(message, data.size());
  std::ranges::reverse_copy(message, data.begin());
  info->cbData = message.size();
  return ERROR_SUCCESS;
}

}  // namespace zorv::tokmod
