#pragma once

#include "tokmod/mechanisms/alg_factory.h"

namespace zorv::tokmod {

// A token's factory, with every on-card row registered. The token owns it. Making one sends no card
// command.
class AlgFactoryHard final : public AlgFactory {
 public:
  explicit AlgFactoryHard(IToken& token);

  // On the card when the card lists the mechanism.
  [[nodiscard]] CK_RV CreateDigest(const CK_MECHANISM& mechanism, MultiPartPtr& out) const override;
};

}  // namespace zorv::tokmod
