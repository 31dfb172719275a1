/*
 * Decrypts PKCS#1 v1.5 blocks with a software key and joins their messages.
 */
#include "tokmod/mechanisms/rsa/rsa_private_soft.h"

namespace zorv::tokmod {

CK_RV RSAPKCSPrvSoftDecrypt::OnExecute(ByteView in, OutputBuffer out) {
  const size_t size = GetBlockSize();
  if (in.empty() || in.size() % size != 0) return CKR_DATA_LEN_RANGE;
  // The most the blocks can hold: with 256-byte blocks and 11 bytes of overhead, two blocks give
  // 490.
  return out.PutAtMost(in.size() / size * (size - kPkcs1Overhead), [&](SecureBytes& message) {
    SecureBytes block(size);
    for (size_t at = 0; at < in.size(); at += size) {
      RETURN_IF_FAILED(PrivateOp(in.subspan(at, size), block));
      ByteView part;
      if (!Pkcs1AnyTypeUnpad(block, part)) return CKR_GENERAL_ERROR;
      Append(message, part);
    }
    return CKR_OK;
  });
}

}  // namespace zorv::tokmod
