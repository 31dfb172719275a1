#include "tokmod/core/card/token_factory.h"

namespace zorv::tokmod {
namespace {

constinit std::array<TokenCreator, 128> creators{};

}  // namespace

bool TokenFactoryRegistry::Register(TokenCreator creator) {
  const auto place = std::ranges::find_if(
      creators, [&](TokenCreator known) { return !known || known == creator; });
  if (!creator || place == creators.end()) return false;
  *place = creator;
  return true;
}

std::unique_ptr<IToken> CreateTokenForDevice(const DevicePtr& device) {
  for (const TokenCreator create : creators) {
    if (!create) break;
    if (auto token = create(device)) return token;
  }
  return nullptr;
}

}  // namespace zorv::tokmod
