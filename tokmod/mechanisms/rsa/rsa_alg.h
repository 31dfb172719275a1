#pragma once

#include "tokmod/mechanisms/alg_multi_part.h"

namespace zorv::tokmod {

// The base of the RSA mechanisms. One level down, a class says where the key is (AlgRSAPubSoft,
// RSAPrvSoft, RSAPrvHard); below that, a class adds the padding scheme.
class AlgRSA : public AlgMultiPart {
 public:
  size_t GetBlockSize() const override { return modulusSize_; }

 protected:
  // The one mechanism that a class serves, and its answer to any other.
  struct Served {
    CK_MECHANISM_TYPE mechanism;
    CK_RV refusal;
  };

  AlgRSA(AlgOperation operation, Served served) : AlgMultiPart(operation), served_(served) {}

  size_t ModulusBits() const { return modulusBits_; }
  CK_MECHANISM_TYPE Mechanism() const { return served_.mechanism; }

  // Checks and takes the key, and calls SetModulus.
  virtual CK_RV LoadKey(const ObjPtr& key) = 0;
  // Takes the mechanism's parameter and forgets any earlier message.
  virtual CK_RV Start(const CK_MECHANISM&) { return CKR_OK; }

  // All bytes count towards the size. Refuses a modulus too short to hold any padding.
  CK_RV SetModulus(ByteView modulus);

 private:
  CK_RV OnInit(const CK_MECHANISM& mechanism, const ObjPtr& key) final;

  const Served served_;
  size_t modulusSize_ = 0;
  size_t modulusBits_ = 0;
};

}  // namespace zorv::tokmod
