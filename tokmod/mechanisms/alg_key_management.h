#pragma once

#include "tokmod/mechanisms/alg_multi_part.h"

namespace zorv::tokmod {

// The operations that make or move keys. Init takes the objects, and Execute fills in their
// attributes; storing a new object is the caller's business. A generator's keys note its mechanism.
template <AlgOperation Operation, typename... Arguments>
class AlgKeyManagement : public Alg {
 public:
  static constexpr AlgOperation kOperation = Operation;

  [[nodiscard]] CK_RV Init(const CK_MECHANISM& mechanism, Arguments... arguments) {
    return Initialize([&] {
      RETURN_IF_FAILED(OnInit(mechanism, arguments...));
      if constexpr (Operation == ALG_OP_GENERATE_KEY || Operation == ALG_OP_GENERATE_KEY_PAIR) {
        (arguments->SetAttributeULong(CKA_KEY_GEN_MECHANISM, mechanism.mechanism), ...);
      }
      return CKR_OK;
    });
  }

 protected:
  AlgKeyManagement() : Alg(Operation) {}

  virtual CK_RV OnInit(const CK_MECHANISM& mechanism, Arguments... arguments) = 0;
};

// The new key.
using AlgGenerateKey = AlgKeyManagement<ALG_OP_GENERATE_KEY, const ObjPtr&>;
// The public key and the private key.
using AlgGenerateKeyPair = AlgKeyManagement<ALG_OP_GENERATE_KEY_PAIR, const ObjPtr&, const ObjPtr&>;
// The wrapping key, the key to be wrapped, and the caller's cipher, which outlives the object.
using AlgWrap = AlgKeyManagement<ALG_OP_WRAP, const ObjPtr&, const ObjPtr&, AlgMultiPart&>;
// The unwrapping key, the new key, and the caller's cipher, which outlives the object.
using AlgUnwrap = AlgKeyManagement<ALG_OP_UNWRAP, const ObjPtr&, const ObjPtr&, AlgMultiPart&>;
// The base key and the new key.
using AlgDerive = AlgKeyManagement<ALG_OP_DERIVE, const ObjPtr&, const ObjPtr&>;
// The key whose material goes into the card.
using AlgImportKey = AlgKeyManagement<ALG_OP_IMPORT, const ObjPtr&>;

}  // namespace zorv::tokmod
