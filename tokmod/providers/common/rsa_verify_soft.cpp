#include "tokmod/providers/common/rsa_verify_soft.h"

#include "tokmod/mechanisms/alg_factory.h"

namespace zorv::tokmod {

CK_RV RsaVerifySoft(const ObjPtr& publicKey, const HashAlgorithm* hash, ByteView digest,
                    ByteView signature) {
  if (!publicKey || ClassOf(*publicKey) != CKO_PUBLIC_KEY || KeyTypeOf(*publicKey) != CKK_RSA) {
    return CKR_GENERAL_ERROR;
  }
  if (signature.size() != publicKey->Value(CKA_MODULUS).size()) return CKR_SIGNATURE_LEN_RANGE;
  static const AlgFactory software;
  AlgFactory::MultiPartPtr verifier;
  RETURN_IF_FAILED(software.CreateVerify({CKM_RSA_PKCS}, publicKey, verifier));
  const Bytes signed_ = hash ? DigestInfo(*hash, digest) : ToBytes(digest);
  return verifier->Verify(signed_, signature);
}

}  // namespace zorv::tokmod
