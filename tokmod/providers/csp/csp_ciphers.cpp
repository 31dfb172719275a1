#include "tokmod/mechanisms/padding/pkcs5.h"
#include "tokmod/providers/csp/csp_context.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kPkcs1Overhead = 11;

bool NeedsLogin(CK_KEY_TYPE type) { return type == CKK_SSF33 || type == CKK_SCB2; }

// The mechanism's parameter as the record gives it; RC2 also takes its effective bits.
struct CipherParameter {
  struct {
    CK_ULONG ulEffectiveBits;
    uint8_t iv[8];
  } rc2Cbc;
  CK_ULONG rc2Ecb;
  CK_MECHANISM mechanism;
};

static_assert(sizeof CipherParameter::rc2Cbc == 12, "RC2's CBC parameter: bits, then the IV");

void DescribeCipher(const SymmetricAlgorithm& row, const KeyRecord& record, bool encrypt,
                    CipherParameter& cipher) {
  const bool ecb = record.mode == CRYPT_MODE_ECB;
  cipher.mechanism = {ecb ? row.ecb : encrypt ? row.paddedCbc : row.cbc, nullptr, 0};
  if (row.keyType == CKK_RC2) {
    cipher.rc2Ecb = record.effectiveBits;
    cipher.rc2Cbc.ulEffectiveBits = record.effectiveBits;
    std::copy_n(record.iv.begin(), sizeof cipher.rc2Cbc.iv, cipher.rc2Cbc.iv);
    cipher.mechanism.pParameter = ecb ? static_cast<void*>(&cipher.rc2Ecb) : &cipher.rc2Cbc;
    cipher.mechanism.ulParameterLen = ecb ? sizeof cipher.rc2Ecb : sizeof cipher.rc2Cbc;
  } else if (!ecb) {
    cipher.mechanism.pParameter = const_cast<uint8_t*>(record.iv.data());
    cipher.mechanism.ulParameterLen = row.ivBytes;
  }
}

// An encryption or decryption object; null when the factory cannot make one.
AlgFactory::MultiPartPtr MakeCipher(const AlgFactory& factory, bool encrypt,
                                    const CK_MECHANISM& mechanism, const ObjPtr& key) {
  AlgFactory::MultiPartPtr cipher;
  const CK_RV made = encrypt ? factory.CreateEncrypt(mechanism, key, cipher)
                             : factory.CreateDecrypt(mechanism, key, cipher);
  if (made != CKR_OK) cipher.reset();
  return cipher;
}

}  // namespace

BOOL CCspContext::Encrypt(HCRYPTKEY key, BOOL final, BYTE* data, DWORD* length, DWORD capacity) {
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  if (key == kExchangeKeyHandle) return RsaCrypt(key, true, data, length, capacity);
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  const ObjPtr object = SessionObject(key);
  if (!object || !object->HasAttribute(CKA_KEY_TYPE)) return Fail(NTE_BAD_KEY);
  const CK_KEY_TYPE type = KeyTypeOf(*object);
  if (type == CKK_RSA) return RsaCrypt(key, true, data, length, capacity);
  if (type == CKK_RC4) return Rc4(key, true, final, data, length);
  if (!FindSymmetricByKeyType(type)) return Fail(NTE_BAD_ALGID);
  if (NeedsLogin(type) && !EnsureLogin()) return FALSE;
  return Symmetric(key, true, final, data, length, capacity);
}

BOOL CCspContext::Decrypt(HCRYPTKEY key, BOOL final, BYTE* data, DWORD* length) {
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  if (IsContainerKeyHandle(key)) {
    if (IsVerifyContext()) return Fail(NTE_PERM);
    if (key == kSignatureKeyHandle) return Fail(NTE_BAD_KEY);
    if (!EnsureLogin()) return FALSE;
    return RsaCrypt(key, false, data, length, *length);
  }
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  const ObjPtr object = SessionObject(key);
  if (!object || !object->HasAttribute(CKA_KEY_TYPE)) return Fail(NTE_BAD_KEY);
  const CK_KEY_TYPE type = KeyTypeOf(*object);
  if (type == CKK_RSA) return RsaCrypt(key, false, data, length, *length);
  if (type == CKK_RC4) return Rc4(key, false, final, data, length);
  if (!FindSymmetricByKeyType(type)) return Fail(NTE_BAD_KEY);
  if (NeedsLogin(type) && !EnsureLogin()) return FALSE;
  return Symmetric(key, false, final, data, length, *length);
}

// Decryption uses CBC without padding and unpads the final call's output itself, so that no call
// gives out more than it was given.
BOOL CCspContext::Symmetric(HCRYPTKEY key, bool encrypt, BOOL final, BYTE* data, DWORD* length,
                            DWORD capacity) {
  KeyRecord* record = FindRecord(key);
  if (!record) return Fail(NTE_NO_KEY);
  const ObjPtr object = SessionObject(key);
  const SymmetricAlgorithm* row = object ? FindSymmetricByKeyType(KeyTypeOf(*object)) : nullptr;
  if (!row) return Fail(NTE_BAD_KEY);
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  CipherParameter cipher;
  DescribeCipher(*row, *record, encrypt, cipher);
  auto& operation = encrypt ? record->encryption : record->decryption;
  if (!operation) {
    operation = MakeCipher(*GetAlgFactory(slot.get()), encrypt, cipher.mechanism, object);
    if (!operation) return Fail(NTE_FAIL);
    record->pending = 0;
  }
  const size_t block = row->blockBits / 8, size = *length;
  const bool ecb = record->mode == CRYPT_MODE_ECB;
  if (encrypt && !data) {
    *length = (size / block + 1) * block + (final ? 2 * block : 0);
    return TRUE;
  }
  if (!data || size == 0 || ((ecb || !encrypt) && size % block != 0)) return Fail(NTE_BAD_DATA);

  const size_t whole = (record->pending + size) / block * block;
  const size_t produced = encrypt ? whole + (final && !ecb ? block : 0) : size;
  if (encrypt && produced > capacity) {
    *length = produced;
    return Fail(ERROR_MORE_DATA);
  }
  SecureBytes work(produced + block);
  CK_ULONG updated = work.size(), finished = 0;
  if (operation->Update({data, size}, OutputBuffer(work.data(), &updated)) != CKR_OK) {
    operation.reset();
    return Fail(NTE_FAIL);
  }
  if (final) {
    finished = work.size() - updated;
    const CK_RV ended = operation->Final(OutputBuffer(work.data() + updated, &finished));
    operation.reset();
    if (ended != CKR_OK) return Fail(NTE_FAIL);
  }
  size_t out = updated + finished;
  record->pending = encrypt && !final ? (record->pending + size) % block : 0;
  if (!encrypt && final && !ecb && Pkcs5Unpad(ByteView(work).first(out), block, out) != CKR_OK) {
    return Fail(NTE_BAD_DATA);
  }
  std::copy_n(work.begin(), out, data);
  *length = out;
  return TRUE;
}

BOOL CCspContext::Rc4(HCRYPTKEY key, bool encrypt, BOOL final, BYTE* data, DWORD* length) {
  KeyRecord* record = FindRecord(key);
  if (!record) return Fail(NTE_NO_KEY);
  if (!data) return encrypt ? TRUE : Fail(NTE_INVALID_PARAMETER);
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  auto& operation = encrypt ? record->encryption : record->decryption;
  if (!operation) {
    operation = MakeCipher(*GetAlgFactory(slot.get()), encrypt, {CKM_RC4}, SessionObject(key));
    if (!operation) return Fail(NTE_FAIL);
  }
  CK_ULONG size = *length;
  const CK_RV result = operation->Update({data, *length}, OutputBuffer(data, &size));
  // Inside the spreadsheet program every call starts the key stream afresh.
  if (final || HostIsExcel() || result != CKR_OK) operation.reset();
  return result == CKR_OK ? TRUE : Fail(NTE_FAIL);
}

ObjPtr CCspContext::RsaKey(HCRYPTKEY key, bool forEncryption) {
  if (!IsContainerKeyHandle(key)) return SessionObject(key);
  const KeySlot keySlot = key == kExchangeKeyHandle ? kExchangeSlot : kSignatureSlot;
  return GetContainerObject(keySlot, forEncryption ? kPublicKeyIndex : kPrivateKeyIndex);
}

BOOL CCspContext::RsaCrypt(HCRYPTKEY key, bool encrypt, BYTE* data, DWORD* length, DWORD capacity) {
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  const ObjPtr rsa = key ? RsaKey(key, encrypt) : nullptr;
  if (!rsa) return Fail(NTE_BAD_KEYSET);
  const size_t k = rsa->Value(CKA_MODULUS).size();
  if (k <= kPkcs1Overhead) return Fail(NTE_BAD_KEY);
  const auto operation = MakeCipher(*GetAlgFactory(slot.get()), encrypt, {CKM_RSA_PKCS}, rsa);
  if (!operation) return Fail(NTE_FAIL);
  if (!data) {
    *length = k;
    return TRUE;
  }
  if (capacity < (encrypt ? k : k - kPkcs1Overhead)) return Fail(NTE_BAD_LEN);
  if (encrypt ? *length > k - kPkcs1Overhead : *length != k) return Fail(NTE_BAD_DATA);
  const SecureBytes input =
      encrypt ? SecureBytes(data, data + *length) : Reversed<SecureBytes>({data, *length});
  SecureBytes output;
  if (operation->ExecuteInto(input, output) != CKR_OK || output.size() > capacity) {
    return Fail(NTE_FAIL);
  }
  if (encrypt) std::ranges::reverse(output);
  std::ranges::copy(output, data);
  *length = output.size();
  return TRUE;
}

}  // namespace zorv::tokmod
