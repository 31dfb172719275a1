/*
 * Runs the private RSA step on the card: LoadKey accepts a token's key of a fitting size, and
 * PrivateOp later finds its key file by attribute and has the card decipher the block.
 */
#include "tokmod/mechanisms/rsa/rsa_card_key.h"

#include "tokmod/mechanisms/key_attributes.h"

namespace zorv::tokmod {

CK_RV RSAPrvHard::LoadKey(const ObjPtr& key) {
  RETURN_IF_FAILED(RequirePrivateKey(key, CKK_RSA, /*onToken=*/true));
  Bytes modulus;
  RETURN_IF_FAILED(GetAttributeBytes(*key, CKA_MODULUS, modulus));
  key_ = key;
  // The size tested is that of the stored bytes, leading zeros included, so 257 bytes are refused.
  return IsCardModulusSize(modulus.size()) ? SetModulus(modulus) : CKR_KEY_SIZE_RANGE;
}

CK_RV RSAPrvHard::PrivateOp(ByteView block, MutableByteView out, CK_RV wrongLength) {
  FileId id = 0;
  RETURN_IF_FAILED(GetKeyFileId(*key_, id));
  return AskCard(
      out, [&](SecureBytes& answer) { return token_.RsaDecipher(id, block, answer); }, wrongLength);
}

}  // namespace zorv::tokmod
