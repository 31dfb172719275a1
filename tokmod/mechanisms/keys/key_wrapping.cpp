/*
 * Guards the moving of secret keys under RSA: OnInit checks the mechanism and the attributes of
 * both keys, then OnExecute passes the key's bytes through the cipher given at init. OnInit must
 * succeed first, since it sets the key and cipher that OnExecute uses without a null check. The
 * cipher is borrowed, so it must stay alive until then. Unwrapping stores the result in the new
 * key object, after restoring the length if the RSA was raw.
 */
#include "tokmod/mechanisms/keys/key_wrapping.h"

#include "base/byte_reader.h"
#include "tokmod/mechanisms/key_attributes.h"
#include "tokmod/mechanisms/key_lengths.h"

namespace zorv::tokmod {
namespace {

bool IsWrapping(const CK_MECHANISM& mechanism) {
  return mechanism.mechanism == CKM_RSA_PKCS || mechanism.mechanism == CKM_RSA_X_509;
}

// The template is kept flat, in the records of an object file, so it holds no pointer.
CK_RV CheckWrapTemplate(const IObj& wrappingKey, const IObj& key) {
  // Each record is a little-endian 32-bit type, a 32-bit size and that many bytes, and the key
  // must hold each one with an equal value. An empty template allows every key.
  for (ByteReader in(wrappingKey.Value(CKA_WRAP_TEMPLATE)); !in.Empty();) {
    uint32_t type = 0, size = 0;
    ByteView value;
    if (!in.Le32(type) || !in.Le32(size) || !in.Take(size, value)) return CKR_GENERAL_ERROR;
    if (!key.HasAttribute(type)) return kNotFound;
    if (!ConstantTimeEqual(key.Value(type), value)) return CKR_OBJECT_HANDLE_INVALID;
  }
  return CKR_OK;
}

// Raw RSA loses a key's leading zeros. This is how long the key must have been.
size_t FullLength(const IObj& key, size_t length) {
  // A CKA_VALUE_LEN set on the key wins over the rounding below, and zero counts as not given.
  if (const CK_ULONG requested = key.ULong(CKA_VALUE_LEN).value_or(0)) return requested;
  switch (KeyTypeOf(key)) {
    case CKK_DES:
      return kDesKeyLengths.RoundUp(length);
    case CKK_DES3:
      return kDes3KeyLengths.RoundUp(length);
    case CKK_AES:
      // An AES key of 16 bytes that began with 00 arrives as 15 bytes and is rounded up to 16.
      return kAesKeyLengths.RoundUp(length);
    default:
      return length;
  }
}

}  // namespace

CK_RV WrapSecKeyWithRSAPubSoft::OnInit(const CK_MECHANISM& mechanism, const ObjPtr& wrappingKey,
                                       const ObjPtr& key, AlgMultiPart& cipher) {
  if (!IsWrapping(mechanism)) return CKR_MECHANISM_INVALID;
  if (!wrappingKey || !key) return CKR_ARGUMENTS_BAD;
  RETURN_IF_FAILED(RequireBool(*wrappingKey, CKA_WRAP, true, CKR_GENERAL_ERROR));
  RETURN_IF_FAILED(RequireBool(*key, CKA_EXTRACTABLE, true, CKR_KEY_UNEXTRACTABLE));
  if (key->IsTrue(CKA_WRAP_WITH_TRUSTED)) {
    RETURN_IF_FAILED(RequireBool(*wrappingKey, CKA_TRUSTED, true, CKR_GENERAL_ERROR));
  }
  RETURN_IF_FAILED(CheckWrapTemplate(*wrappingKey, *key));
  key_ = key;
  cipher_ = &cipher;
  return CKR_OK;
}

CK_RV WrapSecKeyWithRSAPubSoft::OnExecute(ByteView, OutputBuffer out) {
  if (!out.HasLength()) return CKR_ARGUMENTS_BAD;
  SecureBytes value;
  RETURN_IF_FAILED(GetKeyComponent(*key_, CKA_VALUE, value));
  return cipher_->Execute(value, out);
}

CK_RV UnwrapKey::OnInit(const CK_MECHANISM& mechanism, const ObjPtr& unwrappingKey,
                        const ObjPtr& newKey, AlgMultiPart& cipher) {
  if (!IsWrapping(mechanism)) return CKR_MECHANISM_INVALID;
  if (!unwrappingKey || !newKey) return CKR_ARGUMENTS_BAD;
  RETURN_IF_FAILED(RequireBool(*unwrappingKey, CKA_UNWRAP, true, CKR_GENERAL_ERROR));
  RETURN_IF_FAILED(RequirePrivateKey(unwrappingKey, CKK_RSA, /*onToken=*/true));
  newKey_ = newKey;
  cipher_ = &cipher;
  raw_ = mechanism.mechanism == CKM_RSA_X_509;
  return CKR_OK;
}

CK_RV UnwrapKey::OnExecute(ByteView wrapped, OutputBuffer) {
  if (wrapped.empty()) return CKR_ARGUMENTS_BAD;
  SecureBytes value;
  RETURN_IF_FAILED(cipher_->ExecuteInto(wrapped, value));
  if (raw_) {
    const size_t length = FullLength(*newKey_, value.size());
    // A key cannot be longer than the RSA block that carried it, so a CKA_VALUE_LEN of 300 with
    // 256 wrapped bytes is refused before any padding is made.
    if (length > wrapped.size()) return CKR_TEMPLATE_INCONSISTENT;
    value = PadLeft<SecureBytes>(value, length);
  }
  newKey_->SetAttribute(CKA_VALUE, value);
  return CKR_OK;
}

}  // namespace zorv::tokmod
