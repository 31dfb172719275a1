/*
 * Serves the hash calls of a context: creating, feeding, reading, signing, verifying and
 * destroying. hashes_ owns the hash objects, and a handle is the address of one, compared with the
 * live ones before it is used. The hash object itself enforces the order of calls and returns an
 * HRESULT, which these methods pass to Fail. Signing and verifying read the value through GetValue
 * and so finish the hash; both swap the byte order between the caller's signature and the RSA
 * code.
 */
#include "tokmod/providers/common/rsa_verify_soft.h"
#include "tokmod/providers/common/signed_hashes.h"
#include "tokmod/providers/csp/csp_answers.h"
#include "tokmod/providers/csp/csp_context.h"

namespace zorv::tokmod {
namespace {

constexpr CK_KEY_TYPE kHmacKeyTypes[] = {CKK_RC2, CKK_RC4, CKK_DES, CKK_DES3, CKK_AES};

bool IsSignable(ALG_ID algorithm) { return algorithm == CALG_SSL3_SHAMD5 || FindHash(algorithm); }

}  // namespace

CCspHash* CCspContext::FindHash(HCRYPTHASH hash) {
  for (const auto& candidate : hashes_) {
    if (hash != 0 && candidate->handle() == hash) return candidate.get();
  }
  return nullptr;
}

// Whatever the reason, a hash that cannot be made is reported as NTE_FAIL.
BOOL CCspContext::CreateHash(ALG_ID algorithm, HCRYPTKEY key, DWORD, HCRYPTHASH* handle) {
  if (!handle) return Fail(ERROR_INVALID_PARAMETER);
  auto hash = std::make_unique<CCspHash>();
  if (algorithm == CALG_HMAC) {
    // An HMAC takes its key from a session key of a listed type; other algorithms must come with
    // no key.
    const ObjPtr object = key ? SessionObject(key) : nullptr;
    if (!object || !std::ranges::count(kHmacKeyTypes, KeyTypeOf(*object))) return Fail(NTE_FAIL);
    hash->CreateHmac(ToSecureBytes(object->Value(CKA_VALUE)));
  } else if (key != 0 || hash->Create(algorithm) != S_OK) {
    return Fail(NTE_FAIL);
  }
  *handle = hash->handle();
  // Moving the pointer leaves the hash at its address, so the handle given out above stays good.
  hashes_.push_back(std::move(hash));
  return TRUE;
}

BOOL CCspContext::HashData(HCRYPTHASH handle, const BYTE* data, DWORD length) {
  CCspHash* hash = FindHash(handle);
  if (!hash) return Fail(NTE_BAD_UID);
  if (!data && length) return Fail(ERROR_INVALID_PARAMETER);
  const HRESULT result = hash->HashData({data, length});
  return result == S_OK ? TRUE : Fail(result);
}

BOOL CCspContext::SetHashParam(HCRYPTHASH handle, DWORD parameter, const BYTE* data) {
  CCspHash* hash = FindHash(handle);
  if (!hash) return Fail(NTE_BAD_UID);
  if (parameter != HP_HASHVAL && parameter != HP_HMAC_INFO) return Fail(NTE_BAD_TYPE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  // The caller passes no length: for HP_HASHVAL `data` must hold size() bytes, which is 36 for
  // CALG_SSL3_SHAMD5.
  const HRESULT result = parameter == HP_HASHVAL
                             ? hash->SetValue({data, hash->size()})
                             : hash->SetHmacInfo(*reinterpret_cast<const HMAC_INFO*>(data));
  return result == S_OK ? TRUE : Fail(result);
}

BOOL CCspContext::GetHashParam(HCRYPTHASH handle, DWORD parameter, BYTE* data, DWORD* length) {
  CCspHash* hash = FindHash(handle);
  if (!hash) return Fail(NTE_BAD_UID);
  switch (parameter) {
    case HP_ALGID:
      return AnswerDword(hash->algorithm(), data, length);
    case HP_HASHSIZE:
      return AnswerDword(hash->size(), data, length);
    case HP_HASHVAL: {
      SecureBytes value;
      // This comes before the caller's buffer is looked at, so even a call that only asks for the
      // length finishes the hash, and HashData is refused from then on.
      if (const HRESULT failure = hash->GetValue(value)) return Fail(failure);
      return Answer(value, data, length);
    }
    default:
      return Fail(NTE_BAD_TYPE);
  }
}

BOOL CCspContext::DestroyHash(HCRYPTHASH handle) {
  CCspHash* hash = FindHash(handle);
  if (!hash) return Fail(NTE_BAD_UID);
  if (const HRESULT failure = hash->Close()) return Fail(failure);
  std::erase_if(hashes_, [&](const auto& candidate) { return candidate.get() == hash; });
  return TRUE;
}

BOOL CCspContext::SignHash(HCRYPTHASH handle, DWORD keySpec, DWORD flags, BYTE* signature,
                           DWORD* length) {
  if (IsVerifyContext()) return Fail(NTE_PERM);
  CCspHash* hash = FindHash(handle);
  if (!hash) return Fail(NTE_BAD_UID);
  if (!OpenContainer()) return Fail(NTE_BAD_KEYSET);
  if (!IsSignable(hash->algorithm())) return Fail(NTE_BAD_ALGID);
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  DWORD size = 0;
  if (const HRESULT failure = ContainerKeySize(keySpec, size)) return Fail(failure);
  // The caller's capacity is saved before *length takes the signature size. With a 2048-bit key
  // both a null buffer and one of 100 bytes come back with 256, and the hash is not finished yet,
  // so more data can still follow.
  const DWORD capacity = *length;
  *length = size;
  if (!signature) return TRUE;
  if (capacity < size) return Fail(ERROR_MORE_DATA);

  SecureBytes digest;
  if (const HRESULT failure = hash->GetValue(digest)) return Fail(failure);
  // CRYPT_NOHASHOID signs the bare digest; otherwise EncodeDigestToSign prepares the input from
  // the algorithm and the digest.
  const auto input = flags == CRYPT_NOHASHOID ? std::optional(ToBytes(digest))
                                              : EncodeDigestToSign(hash->algorithm(), digest);
  if (!input) return Fail(NTE_BAD_HASH);
  if (!EnsureLogin()) return FALSE;
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  const auto keySlot = KeySlotOfSpec(keySpec);
  const ObjPtr key = keySlot ? GetContainerObject(*keySlot, kPrivateKeyIndex) : nullptr;
  if (!key || !slot) return Fail(NTE_BAD_KEY);
  AlgFactory::MultiPartPtr signer;
  Bytes result;
  // The size check matters because the copy below writes result.size() bytes into a buffer that
  // was checked only against `size`.
  if (GetAlgFactory(slot.get())->CreateSign({CKM_RSA_PKCS}, key, signer) != CKR_OK ||
      signer->ExecuteInto(*input, result) != CKR_OK || result.size() != size) {
    return Fail(NTE_FAIL);
  }
  // PKCS #11 gives the signature with its high byte first, while CryptoAPI wants the low byte
  // first.
  std::reverse_copy(result.begin(), result.end(), signature);
  return TRUE;
}

BOOL CCspContext::VerifySignature(HCRYPTHASH handle, const BYTE* signature, DWORD length,
                                  HCRYPTKEY key, DWORD flags) {
  CCspHash* hash = FindHash(handle);
  if (!hash) return Fail(NTE_BAD_UID);
  if (key == 0) return Fail(NTE_BAD_KEY);
  if (IsContainerKeyHandle(key) && (containerName_.empty() || !containerId_)) return Fail(NTE_FAIL);
  if (!IsSignable(hash->algorithm())) return Fail(NTE_FAIL);
  if (!signature && length) return Fail(ERROR_INVALID_PARAMETER);
  SecureBytes digest;
  if (const HRESULT failure = hash->GetValue(digest)) return Fail(failure);
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  // The export takes no slot lock, but the container's keys are read under it.
  std::optional<LockedSlot> locked;
  // `locked` lives to the end of the method, so the lock also covers the verification.
  if (slot && IsContainerKeyHandle(key) && !(locked.emplace(slot))) return Fail(NTE_BAD_UID);
  const ObjPtr publicKey =
      IsContainerKeyHandle(key)
          ? GetContainerObject(key == kExchangeKeyHandle ? kExchangeSlot : kSignatureSlot,
                               kPublicKeyIndex)
          : SessionObject(key);
  if (!publicKey) return Fail(NTE_BAD_KEY);
  // The qualifier reaches the algorithm lookup; a plain FindHash here would name the member that
  // looks up handles.
  const HashAlgorithm* digestInfo =
      flags == CRYPT_NOHASHOID ? nullptr : tokmod::FindHash(hash->algorithm());
  const CK_RV verified =
      RsaVerifySoft(publicKey, digestInfo, digest, Reversed(ByteView(signature, length)));
  return verified == CKR_OK ? TRUE : Fail(NTE_BAD_SIGNATURE);
}

}  // namespace zorv::tokmod
