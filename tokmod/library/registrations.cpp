#include "tokmod/library/registrations.h"

#include "tokmod/core/card/token_factory.h"
#include "tokmod/core/token/token_mk2.h"
#include "tokmod/mechanisms/alg_factory_hard.h"

namespace zorv::tokmod {
namespace {

std::shared_ptr<AlgFactory> CreateAlgFactory(IToken& token) {
  return std::make_shared<AlgFactoryHard>(token);
}

std::unique_ptr<IToken> CreateToken(const DevicePtr& device) {
  return CreateTokenMk2(device, CreateAlgFactory);
}

}  // namespace

void LoadTimeRegistrations() { TokenFactoryRegistry::Register(CreateToken); }

}  // namespace zorv::tokmod
