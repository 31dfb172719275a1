/*
 * Adapts a Hash to the init, update and final steps of a multi-part operation. One Hash object
 * carries the state from step to step, so an instance can serve only one digest at a time. The
 * template fixes the algorithm, which gives each digest a class that needs no constructor
 * arguments.
 */
#pragma once

#include "tokmod/mechanisms/alg_multi_part.h"
#include "tokmod/mechanisms/digest/hash.h"

namespace zorv::tokmod {

// A digest in software. Init ignores its arguments, and Execute discards earlier Updates.
class DigestSoft : public AlgMultiPart {
 public:
  explicit DigestSoft(const HashAlgorithm& algorithm)
      : AlgMultiPart(ALG_OP_DIGEST), hash_(algorithm) {}

  size_t GetBlockSize() const override { return hash_.algorithm().size; }

 private:
  CK_RV OnInit(const CK_MECHANISM&, const ObjPtr&) override;
  CK_RV OnExecute(ByteView in, OutputBuffer out) override;
  CK_RV OnUpdate(ByteView in, OutputBuffer) override;
  CK_RV OnFinal(OutputBuffer out) override;

  // digest must hold GetBlockSize() bytes; the hash is left restarted.
  CK_RV Finish(MutableByteView digest);

  Hash hash_;
};

template <const HashAlgorithm& Algorithm>
struct SoftDigest final : DigestSoft {
  SoftDigest() : DigestSoft(Algorithm) {}
};

using MD2Soft = SoftDigest<kMd2>;
using MD5Soft = SoftDigest<kMd5>;
using SHA1Soft = SoftDigest<kSha1>;
using SHA224Soft = SoftDigest<kSha224>;
using SHA256Soft = SoftDigest<kSha256>;
using SHA384Soft = SoftDigest<kSha384>;
using SHA512Soft = SoftDigest<kSha512>;
using SHA512224Soft = SoftDigest<kSha512_224>;
using SHA512256Soft = SoftDigest<kSha512_256>;

}  // namespace zorv::tokmod
