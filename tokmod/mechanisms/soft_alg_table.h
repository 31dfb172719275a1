#pragma once

#include "tokmod/mechanisms/alg_registry.h"

namespace zorv::tokmod {

// Everything that runs without a card. Built on first use and only read afterwards, by any thread.
const SoftAlgRegistry& SoftAlgs();

}  // namespace zorv::tokmod
