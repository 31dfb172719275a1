/*
 * Reads and writes key parameters. GetKeyParam and SetKeyParam first split by handle: a container
 * key answers from its container and can be set nothing but a certificate, while a session key has
 * its object for the value and a KeyRecord for the rest, such as IV, mode and salt. Salt lives in
 * both: it is appended to the object's CKA_VALUE and counted in appendedSalt, so code that wants
 * the bare key takes that many bytes off the end.
 */
#include "tokmod/providers/csp/csp_answers.h"
#include "tokmod/providers/csp/csp_context.h"

namespace zorv::tokmod {
namespace {

constexpr DWORD kKeyPermissions = CRYPT_ENCRYPT | CRYPT_DECRYPT;
constexpr DWORD kScb2Bits = 256;

bool IsSalted(CK_KEY_TYPE type) { return type == CKK_RC2 || type == CKK_RC4; }

// The block ciphers, which have an IV and a mode.
const SymmetricAlgorithm* BlockCipher(CK_KEY_TYPE type) {
  const SymmetricAlgorithm* row = FindSymmetricByKeyType(type);
  return row && row->ivBytes ? row : nullptr;
}

}  // namespace

BOOL CCspContext::GetKeyParam(HCRYPTKEY key, DWORD parameter, BYTE* data, DWORD* length) {
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  return IsContainerKeyHandle(key) ? GetContainerKeyParam(key, parameter, data, length)
                                   : GetSessionKeyParam(key, parameter, data, length);
}

BOOL CCspContext::GetContainerKeyParam(HCRYPTKEY key, DWORD parameter, BYTE* data, DWORD* length) {
  const DWORD keySpec = key == kExchangeKeyHandle ? AT_KEYEXCHANGE : AT_SIGNATURE;
  DWORD bytes = 0;
  switch (parameter) {
    case KP_PERMISSIONS:
      return AnswerDword(kKeyPermissions, data, length);
    case KP_ALGID:
      return AnswerDword(keySpec == AT_SIGNATURE ? CALG_RSA_SIGN : CALG_RSA_KEYX, data, length);
    case KP_BLOCKLEN:
    case KP_KEYLEN:
      // ContainerKeySize gives bytes: 256 is reported as 2048 bits, for the block length as for
      // the key length.
      if (const HRESULT failure = ContainerKeySize(keySpec, bytes)) return Fail(failure);
      return AnswerDword(8 * bytes, data, length);
    case KP_CERTIFICATE: {
      if (!OpenContainer()) return Fail(NTE_BAD_KEYSET);
      // keySpec is one of two valid values here, so the optional is dereferenced without a test.
      const ObjPtr certificate = GetContainerObject(*KeySlotOfSpec(keySpec), kCertificateIndex);
      if (!certificate || certificate->Value(CKA_VALUE).empty()) return Fail(NTE_BAD_TYPE);
      return Answer(certificate->Value(CKA_VALUE), data, length);
    }
    default:
      return Fail(NTE_BAD_TYPE);
  }
}

BOOL CCspContext::GetSessionKeyParam(HCRYPTKEY key, DWORD parameter, BYTE* data, DWORD* length) {
  KeyRecord* record = FindRecord(key);
  const ObjPtr object = SessionObject(key);
  if (!record || !object) return Fail(NTE_BAD_KEY);
  const CK_KEY_TYPE type = KeyTypeOf(*object);
  const SymmetricAlgorithm* block = BlockCipher(type);
  // Counts any appended salt as well; KP_KEYLEN takes it off again.
  const size_t valueLength = object->Value(CKA_VALUE).size();
  switch (parameter) {
    case KP_IV:
      if (!block) return Fail(NTE_BAD_ALGID);
      // Gives a whole cipher block, 8 bytes for DES or 16 for AES, whatever record->ivLength says.
      return Answer(ByteView(record->iv).first(block->ivBytes), data, length);
    case KP_SALT:
      if (!IsSalted(type)) return Fail(NTE_BAD_ALGID);
      return Answer(ByteView(record->salt).first(record->saltLength), data, length);
    case KP_MODE:
      // Reads CBC whatever was set; encryption uses the mode that was set.
      if (!block) return Fail(NTE_BAD_ALGID);
      return AnswerDword(CRYPT_MODE_CBC, data, length);
    case KP_PERMISSIONS:
      return AnswerDword(kKeyPermissions, data, length);
    case KP_ALGID:
      if (ALG_ID id = AlgIdOfKey(type, valueLength)) return AnswerDword(id, data, length);
      return Fail(NTE_BAD_ALGID);
    case KP_BLOCKLEN:
      if (const SymmetricAlgorithm* row = FindSymmetricByKeyType(type)) {
        return AnswerDword(row->blockBits, data, length);
      }
      return Fail(NTE_BAD_ALGID);
    case KP_KEYLEN:
      // An RSA session key, such as an imported public key, is measured by its modulus.
      if (type == CKK_RSA) return AnswerDword(8 * object->Value(CKA_MODULUS).size(), data, length);
      if (type == CKK_SCB2) return AnswerDword(kScb2Bits, data, length);
      if (!FindSymmetricByKeyType(type)) return Fail(NTE_BAD_ALGID);
      // A 5-byte key with 11 bytes of salt reads 8 * (16 - 11) = 40 bits.
      return AnswerDword(8 * (valueLength - record->appendedSalt), data, length);
    case KP_EFFECTIVE_KEYLEN:
      if (type != CKK_RC2) return Fail(NTE_BAD_ALGID);
      return AnswerDword(record->effectiveBits, data, length);
    default:
      return Fail(NTE_BAD_TYPE);
  }
}

BOOL CCspContext::SetKeyParam(HCRYPTKEY key, DWORD parameter, const BYTE* data) {
  if (IsContainerKeyHandle(key)) {
    if (parameter == KP_CERTIFICATE)
      return SetKeyCertificate(*KeySlotOfSpec(key == kExchangeKeyHandle ? 1 : 2), data);
    return Fail(parameter == KP_SALT || parameter == KP_SALT_EX ? NTE_BAD_KEY : NTE_BAD_TYPE);
  }
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  const ObjPtr object = SessionObject(key);
  if (!object) return Fail(NTE_BAD_UID);
  KeyRecord* record = FindRecord(key);
  if (!record) return Fail(NTE_BAD_KEY);
  if (!data && parameter != KP_MODE_BITS) return Fail(ERROR_INVALID_PARAMETER);
  const CK_KEY_TYPE type = KeyTypeOf(*object);
  DWORD value = 0;
  // Read ahead for the parameters that are a DWORD; memcpy because `data` may not be aligned.
  if (data) memcpy(&value, data, sizeof value);
  switch (parameter) {
    case KP_IV:
      if (const SymmetricAlgorithm* block = BlockCipher(type)) {
        // The caller passes no length, so `data` must hold a full block.
        std::copy_n(data, block->ivBytes, record->iv.begin());
        record->ivLength = block->ivBytes;
        return TRUE;
      }
      return Fail(NTE_BAD_KEY);
    case KP_SALT:
    case KP_SALT_EX:
      if (!IsSalted(type)) return Fail(NTE_BAD_KEY);
      // The length of `data` is not known, so the view has length 0 and SetSalt uses just its
      // pointer.
      return SetSalt(object, *record, ByteView(data, 0), parameter == KP_SALT_EX);
    case KP_PADDING:
      return value == PKCS5_PADDING ? TRUE : Fail(NTE_BAD_DATA);
    case KP_MODE:
      record->mode = value;
      return TRUE;
    case KP_MODE_BITS:
      return TRUE;
    case KP_EFFECTIVE_KEYLEN:
      if (type != CKK_RC2) return Fail(NTE_BAD_FLAGS);
      record->effectiveBits = value;
      return TRUE;
    case KP_CERTIFICATE:
      return Fail(NTE_BAD_KEY);
    default:
      return Fail(NTE_BAD_TYPE);
  }
}

// KP_SALT fills the key value up to 16 bytes; KP_SALT_EX (a CRYPT_DATA_BLOB) sets a salt of its own
// length, as long as the two fit 16 bytes and the record.
BOOL CCspContext::SetSalt(const ObjPtr& object, KeyRecord& record, ByteView data, bool extended) {
  const ByteView value = object->Value(CKA_VALUE);
  // Both tests keep the size subtractions below from wrapping round.
  if (value.size() > kSaltedKeyLength || record.appendedSalt > value.size()) return Fail(NTE_FAIL);
  // An earlier salt comes off first, so a new one replaces it and does not pile up.
  const ByteView base = value.first(value.size() - record.appendedSalt);
  ByteView salt;
  if (extended) {
    const auto* blob = reinterpret_cast<const CRYPT_DATA_BLOB*>(data.data());
    if (!blob->pbData && blob->cbData) return Fail(NTE_BAD_DATA);
    salt = {blob->pbData, blob->cbData};
  } else {
    // A 5-byte key takes 11 bytes from `data`, a 16-byte key none.
    salt = {data.data(), kSaltedKeyLength - base.size()};
  }
  // With a 5-byte key a salt of 11 bytes fits, and one of 12 makes 17 and is refused.
  if (base.size() + salt.size() > kSaltedKeyLength || salt.size() > kSaltCapacity) {
    return Fail(NTE_BAD_LEN);
  }
  // Concat builds the new value before SetAttribute replaces the bytes that `base` looks into;
  // past this line only `salt`, in the caller's memory, is read.
  object->SetAttribute(CKA_VALUE, Concat<SecureBytes>({base, salt}));
  // Cleared first, so a shorter salt leaves no bytes of a longer old one.
  record.salt = {};
  std::ranges::copy(salt, record.salt.begin());
  record.saltLength = record.appendedSalt = salt.size();
  // Cipher operations kept from before were set up with the old key value, so they are dropped.
  record.encryption.reset();
  record.decryption.reset();
  return TRUE;
}

}  // namespace zorv::tokmod
