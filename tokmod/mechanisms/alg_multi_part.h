#pragma once

#include "tokmod/mechanisms/alg.h"

namespace zorv::tokmod {

// A cipher, digest, MAC or signature. After Init comes either one Execute (Verify), or Updates and
// one Final (VerifyFinal). A form that a mechanism lacks answers kNotSupported.
class AlgMultiPart : public Alg {
 public:
  // Copies what it needs of the mechanism's parameter. Digests take no key.
  [[nodiscard]] CK_RV Init(const CK_MECHANISM& mechanism, const ObjPtr& key = nullptr) {
    return Initialize([&] { return OnInit(mechanism, key); });
  }

  // Only ciphers use `out`.
  [[nodiscard]] CK_RV Update(ByteView in, OutputBuffer out = {}) {
    RETURN_IF_FAILED(Admit(in));
    return OnUpdate(in, out);
  }

  [[nodiscard]] CK_RV Final(OutputBuffer out) {
    RETURN_IF_FAILED(Admit());
    return OnFinal(out);
  }

  // Execute and Final of the objects of kind ALG_OP_VERIFY, which read a signature instead of
  // writing one. A wrong PKCS#1 v1.5 signature or HMAC gives CKR_GENERAL_ERROR, the others
  // CKR_SIGNATURE_INVALID.
  [[nodiscard]] CK_RV Verify(ByteView data, ByteView signature) {
    RETURN_IF_FAILED(Admit(data));
    RETURN_IF_FAILED(Admit(signature));
    return OnVerify(data, signature);
  }

  [[nodiscard]] CK_RV VerifyFinal(ByteView signature) {
    RETURN_IF_FAILED(Admit(signature));
    return OnVerifyFinal(signature);
  }

  // In bytes: a cipher's block, a digest or MAC, an RSA modulus, a curve's coordinate.
  virtual size_t GetBlockSize() const = 0;

 protected:
  using Alg::Alg;

  virtual CK_RV OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) = 0;
  virtual CK_RV OnUpdate(ByteView, OutputBuffer) { return kNotSupported; }
  virtual CK_RV OnFinal(OutputBuffer) { return kNotSupported; }
  virtual CK_RV OnVerify(ByteView, ByteView) { return kNotSupported; }
  virtual CK_RV OnVerifyFinal(ByteView) { return kNotSupported; }
};

}  // namespace zorv::tokmod
