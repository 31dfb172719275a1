/*
 * Runs a digest either in one call or as updates followed by a final, both over the same hash_ and
 * both ending in Finish.
 */
#include "tokmod/mechanisms/digest/soft_digest.h"

namespace zorv::tokmod {

CK_RV DigestSoft::OnInit(const CK_MECHANISM&, const ObjPtr&) {
  hash_.Restart();
  return CKR_OK;
}

CK_RV DigestSoft::OnExecute(ByteView in, OutputBuffer out) {
  return out.Fill(GetBlockSize(), [&](MutableByteView digest) {
    // Done inside the callback, so pending updates are dropped only if Fill runs it.
    hash_.Restart();
    hash_.Update(in);
    return Finish(digest);
  });
}

CK_RV DigestSoft::OnUpdate(ByteView in, OutputBuffer) {
  hash_.Update(in);
  return CKR_OK;
}

CK_RV DigestSoft::OnFinal(OutputBuffer out) {
  return out.Fill(GetBlockSize(), [&](MutableByteView digest) { return Finish(digest); });
}

CK_RV DigestSoft::Finish(MutableByteView digest) {
  std::ranges::copy(hash_.Finish(), digest.begin());
  return CKR_OK;
}

}  // namespace zorv::tokmod
