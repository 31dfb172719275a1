#include "tokmod/providers/common/rsa_verify_soft.h"

#include "tokmod/mechanisms/alg_factory.h"
#include "tokmod/providers/common/key_objects.h"

namespace zorv::tokmod {

CK_RV RsaVerifySoft(const ObjPtr& publicKey, const HashAlgorithm* hash, ByteView digest,
                    ByteView signature) {
  if (!publicKey || ClassOf(*publicKey) != CKO_PUBLIC_KEY || KeyTypeOf(*publicKey) != CKK_RSA) {
    return CKR_GENERAL_ERROR;
  }
  if (signature.size() != publicKey->Value(CKA_MODULUS).size()) return CKR_SIGNATURE_LEN_RANGE;
  // A copy in software, since a key with a card file would be sent to the card.
  RsaKeyParts parts;
  parts.modulus = ToSecureBytes(publicKey->Value(CKA_MODULUS));
  parts.publicExponent = ToSecureBytes(publicKey->Value(CKA_PUBLIC_EXPONENT));
  static const AlgFactory software;
  AlgFactory::MultiPartPtr verifier;
  RETURN_IF_FAILED(software.CreateVerify({CKM_RSA_PKCS}, MakeRsaPublicKey(parts), verifier));
  const Bytes signed_ = hash ? DigestInfo(*hash, digest) : ToBytes(digest);
  return verifier->Verify(signed_, signature);
}

}  // namespace zorv::tokmod
