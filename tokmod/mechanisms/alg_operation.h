#pragma once

namespace zorv::tokmod {

// The kind of an algorithm object; with the mechanism, its key in a registry.
enum AlgOperation {
  ALG_OP_ENCRYPT = 1,
  ALG_OP_DECRYPT,
  ALG_OP_SIGN,
  ALG_OP_VERIFY,
  ALG_OP_SIGN_RECOVER,
  ALG_OP_VERIFY_RECOVER,
  ALG_OP_DIGEST,
  ALG_OP_GENERATE_KEY,
  ALG_OP_GENERATE_KEY_PAIR,
  ALG_OP_WRAP,
  ALG_OP_UNWRAP,
  ALG_OP_DERIVE,
  ALG_OP_IMPORT,
};

}  // namespace zorv::tokmod
