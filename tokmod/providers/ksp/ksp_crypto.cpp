#include "tokmod/providers/common/rsa_verify_soft.h"
#include "tokmod/providers/common/signed_hashes.h"
#include "tokmod/providers/ksp/ksp_context.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kPkcs1Overhead = 11;
constexpr size_t kSha1Md5Size = 36;

// What PKCS#1 v1.5 signs for a hash that names its algorithm, and the algorithm for a check in
// software; without a name the hash is signed as it is.
struct SignedInput {
  Bytes bytes;
  const HashAlgorithm* hash = nullptr;
};

SECURITY_STATUS GetDigestInfoPrefix(const void* paddingInfo, ByteView digest, SignedInput& input) {
  const LPCWSTR name = static_cast<const BCRYPT_PKCS1_PADDING_INFO*>(paddingInfo)->pszAlgId;
  input = {ToBytes(digest), nullptr};
  if (!name) return S_OK;
  if (std::wstring_view(name) == L"SHA1MD5") {
    return digest.size() == kSha1Md5Size ? S_OK : NTE_INVALID_PARAMETER;
  }
  input.hash = FindHashByName(name);
  if (!input.hash) return NTE_NOT_SUPPORTED;
  if (digest.size() != input.hash->size) return NTE_INVALID_PARAMETER;
  input.bytes = DigestInfo(*input.hash, digest);
  return S_OK;
}

}  // namespace

SECURITY_STATUS CKspContext::SignHash(NCRYPT_KEY_HANDLE key, const void* paddingInfo,
                                      const BYTE* hash, DWORD hashSize, BYTE* signature,
                                      DWORD signatureSize, DWORD* resultSize, DWORD flags) {
  if (const SECURITY_STATUS failure = Refresh()) return Failed(failure);
  if (!resultSize || !key || !hash || !hashSize) return Failed(NTE_INVALID_PARAMETER);
  if (flags & ~paddingFlags_) return Failed(NTE_BAD_FLAGS);
  if (!paddingInfo) return Failed(NTE_INVALID_PARAMETER);
  KSP_KEY_PARAMS* record = nullptr;
  if (const SECURITY_STATUS failure = FindUsableKey(key, record)) return failure;
  const DWORD k = (record->length + 7) / 8;
  *resultSize = k;
  if (!signature) return S_OK;
  if (signatureSize < k) return Failed(NTE_BUFFER_TOO_SMALL);
  if (!record->privateKey) return Failed(NTE_FAIL);
  SignedInput input;
  if (const SECURITY_STATUS failure = GetDigestInfoPrefix(paddingInfo, {hash, hashSize}, input)) {
    return Failed(failure);
  }
  // PKCS#1 v1.5 padding takes 11 bytes of the block (RFC 8017, section 9.2): a longer input could
  // never be signed, and asking for the PIN first would have the holder type it for nothing.
  if (input.bytes.size() + 11 > k) return Failed(NTE_INVALID_PARAMETER);
  if (const SECURITY_STATUS failure = EnsureLogin(record->ownerWindow)) return failure;
  AlgFactory* factory = GetAlgFactory();
  AlgFactory::MultiPartPtr signer;
  Bytes made;
  if (!factory || factory->CreateSign({CKM_RSA_PKCS}, record->privateKey, signer) != CKR_OK ||
      signer->ExecuteInto(input.bytes, made) != CKR_OK || made.size() > signatureSize) {
    return Failed(NTE_FAIL);
  }
  std::ranges::copy(made, signature);
  *resultSize = made.size();
  return S_OK;
}

SECURITY_STATUS CKspContext::VerifySignature(NCRYPT_KEY_HANDLE key, const void* paddingInfo,
                                             const BYTE* hash, DWORD hashSize,
                                             const BYTE* signature, DWORD signatureSize,
                                             DWORD flags) {
  if (const SECURITY_STATUS failure = Refresh()) return Failed(failure);
  if (!signature || !signatureSize || !key || !hash || !hashSize) {
    return Failed(NTE_INVALID_PARAMETER);
  }
  if (flags & ~paddingFlags_) return Failed(NTE_BAD_FLAGS);
  if (!paddingInfo) return Failed(NTE_INVALID_PARAMETER);
  KSP_KEY_PARAMS* record = nullptr;
  if (const SECURITY_STATUS failure = FindUsableKey(key, record)) return failure;
  if (signatureSize < (record->length + 7) / 8) return Failed(NTE_BUFFER_TOO_SMALL);
  if (!record->publicKey) return Failed(NTE_FAIL);
  SignedInput input;
  if (const SECURITY_STATUS failure = GetDigestInfoPrefix(paddingInfo, {hash, hashSize}, input)) {
    return Failed(failure);
  }
  const CK_RV valid =
      RsaVerifySoft(record->publicKey, input.hash, {hash, hashSize}, {signature, signatureSize});
  return valid == CKR_OK ? S_OK : Failed(NTE_BAD_SIGNATURE);
}

SECURITY_STATUS CKspContext::Crypt(bool encrypt, NCRYPT_KEY_HANDLE key, const BYTE* input,
                                   DWORD inputSize, BYTE* output, DWORD outputSize,
                                   DWORD* resultSize, DWORD flags) {
  if (const SECURITY_STATUS failure = Refresh()) return Failed(failure);
  if (!key || !input || !inputSize || !resultSize) return Failed(NTE_INVALID_PARAMETER);
  if (flags != 0 && flags != NCRYPT_PAD_PKCS1_FLAG) return Failed(NTE_BAD_FLAGS);
  KSP_KEY_PARAMS* record = nullptr;
  if (const SECURITY_STATUS failure = FindUsableKey(key, record)) return failure;
  if (record->keySpec >= AT_SIGNATURE) return Failed(NTE_BAD_KEY);
  if (!encrypt) {
    if (const SECURITY_STATUS failure = EnsureLogin(record->ownerWindow)) return failure;
  }
  SecureBytes made;
  DWORD needed = 0;
  const DWORD capacity = output ? outputSize : 0;
  if (const SECURITY_STATUS failure =
          RsaCrypt(*record, encrypt, {input, inputSize}, capacity, made, needed)) {
    return Failed(failure);
  }
  *resultSize = capacity ? made.size() : needed;
  if (capacity) std::ranges::copy(made, output);
  return S_OK;
}

SECURITY_STATUS CKspContext::DecryptWithKey(NCRYPT_KEY_HANDLE key, SecureBytes& data) {
  KSP_KEY_PARAMS* record = nullptr;
  if (data.empty() || FindUsableKey(key, record) != S_OK || record->keySpec >= AT_SIGNATURE) {
    return NTE_BAD_DATA;
  }
  RETURN_IF_FAILED(EnsureLogin(record->ownerWindow));
  SecureBytes plain;
  DWORD needed = 0;
  RETURN_IF_FAILED(RsaCrypt(*record, false, data, data.size(), plain, needed));
  data = std::move(plain);
  return S_OK;
}

SECURITY_STATUS CKspContext::RsaCrypt(const KSP_KEY_PARAMS& record, bool encrypt, ByteView input,
                                      DWORD capacity, SecureBytes& output, DWORD& needed) {
  if (record.keySpec > AT_KEYEXCHANGE) return NTE_BAD_TYPE;
  AlgFactory* factory = GetAlgFactory();
  if (!factory) return NTE_FAIL;
  const ObjPtr& key = encrypt ? record.publicKey : record.privateKey;
  if (!key) return NTE_INVALID_PARAMETER;
  AlgFactory::MultiPartPtr cipher;
  const CK_RV created = encrypt ? factory->CreateEncrypt({CKM_RSA_PKCS}, key, cipher)
                                : factory->CreateDecrypt({CKM_RSA_PKCS}, key, cipher);
  if (created != CKR_OK) return NTE_FAIL;
  const size_t k = cipher->GetBlockSize();
  needed = k;
  if (capacity == 0) return S_OK;
  if (capacity < (encrypt ? k : k - std::min(k, kPkcs1Overhead))) return NTE_BUFFER_TOO_SMALL;
  if (encrypt ? input.size() + kPkcs1Overhead > k : input.size() != k) return NTE_BAD_DATA;
  if (cipher->ExecuteInto(input, output) != CKR_OK || output.size() > capacity) return NTE_FAIL;
  return S_OK;
}

}  // namespace zorv::tokmod
