/*
 * Binds a key at init, then computes an HMAC over a whole message; checking recomputes the MAC
 * through the same Sign path and compares the two.
 */
#include "tokmod/mechanisms/digest/hmac.h"

#include "tokmod/mechanisms/key_attributes.h"

namespace zorv::tokmod {

CK_RV HmacSoft::OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) {
  if (mechanism.mechanism != mechanism_) return CKR_MECHANISM_INVALID;
  key_ = key;
  return key ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV HmacSoft::Sign(ByteView data, MutableByteView mac) const {
  SecureBytes value;
  RETURN_IF_FAILED(GetKeyComponent(*key_, CKA_VALUE, value));
  // The copy takes its length from the digest, so mac must hold at least hash_.size bytes.
  std::ranges::copy(Hmac(hash_, value, data), mac.begin());
  return CKR_OK;
}

CK_RV HmacSoft::Check(ByteView data, ByteView mac) const {
  if (mac.size() != hash_.size) return CKR_SIGNATURE_LEN_RANGE;
  SecureBytes expected(hash_.size);
  RETURN_IF_FAILED(Sign(data, expected));
  return ConstantTimeEqual(expected, mac) ? CKR_OK : CKR_GENERAL_ERROR;
}

}  // namespace zorv::tokmod
