#pragma once

#include <memory>

#include "tokmod/core/card/token.h"

namespace zorv::tokmod {

// Gives a token attached to the device, or null for a card of another kind.
using TokenCreator = std::unique_ptr<IToken> (*)(const DevicePtr& device);

// The kinds of token that the library knows. It is filled while the library loads.
class TokenFactoryRegistry {
 public:
  // False for a null creator or a full registry.
  static bool Register(TokenCreator creator);
};

// Offers the device to each creator in turn. Sends no command.
std::unique_ptr<IToken> CreateTokenForDevice(const DevicePtr& device);

}  // namespace zorv::tokmod
