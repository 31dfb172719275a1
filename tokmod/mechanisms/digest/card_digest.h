/*
 * Offers the card's digests through the multi-part interface. HashHard does the work for an
 * algorithm described by a HashAlgorithm, and CardDigest binds it to one such constant, so that
 * each digest is a class of its own that can be built from just a token.
 */
#pragma once

#include "tokmod/mechanisms/alg_multi_part.h"
#include "tokmod/mechanisms/digest/hash.h"
#include "tokmod/mechanisms/on_card.h"

namespace zorv::tokmod {

// A digest that the card computes when the message is complete. Execute discards earlier Updates.
class HashHard : public AlgMultiPart {
 public:
  size_t GetBlockSize() const override { return algorithm_.size; }

 protected:
  HashHard(IToken& token, const HashAlgorithm& algorithm)
      : AlgMultiPart(ALG_OP_DIGEST), token_(token), algorithm_(algorithm) {}

 private:
  CK_RV OnInit(const CK_MECHANISM&, const ObjPtr&) override;
  CK_RV OnExecute(ByteView in, OutputBuffer out) override;
  CK_RV OnUpdate(ByteView in, OutputBuffer) override;
  CK_RV OnFinal(OutputBuffer out) override;

  CK_RV Finish(ByteView last, MutableByteView digest);

  IToken& token_;
  // A reference, like token_, so both must outlive the object. CardDigest passes a constant with
  // static storage.
  const HashAlgorithm& algorithm_;
  CardMessage message_;
};

template <const HashAlgorithm& Algorithm>
struct CardDigest final : HashHard {
  explicit CardDigest(IToken& token) : HashHard(token, Algorithm) {}
};

using SHA1Hard = CardDigest<kSha1>;
using SHA256Hard = CardDigest<kSha256>;

}  // namespace zorv::tokmod
