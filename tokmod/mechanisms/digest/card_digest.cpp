/*
 * Collects a message in message_ and has the card digest it at the end. Execute, or Final after
 * any Updates, goes through Finish, which passes the last piece and a callback to the token.
 */
#include "tokmod/mechanisms/digest/card_digest.h"

namespace zorv::tokmod {

CK_RV HashHard::OnInit(const CK_MECHANISM&, const ObjPtr&) {
  message_.Clear();
  // A digest that the card lacks is refused here, before any data is collected.
  return token_.HasMechanism(algorithm_.mechanism) ? CKR_OK : CKR_GENERAL_ERROR;
}

CK_RV HashHard::OnExecute(ByteView in, OutputBuffer out) {
  return out.Fill(GetBlockSize(), [&](MutableByteView digest) {
    // Inside the callback, so the collected message is dropped only if Fill runs it.
    message_.Clear();
    return Finish(in, digest);
  });
}

CK_RV HashHard::OnUpdate(ByteView in, OutputBuffer) {
  message_.Add(in);
  return CKR_OK;
}

CK_RV HashHard::OnFinal(OutputBuffer out) {
  return out.Fill(GetBlockSize(), [&](MutableByteView digest) { return Finish({}, digest); });
}

CK_RV HashHard::Finish(ByteView last, MutableByteView digest) {
  return message_.Finish(last, digest, [&](ByteView message, SecureBytes& answer) {
    return token_.DigestOnCard(algorithm_.mechanism, message, answer);
  });
}

}  // namespace zorv::tokmod
