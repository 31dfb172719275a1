#pragma once

#include <optional>
#include <string>

#include "tokmod/core/store/container_manager.h"

namespace zorv::tokmod {

// An object's CKA_CONTAINER_NAME, as ANSI text. A certificate outside any container gets a name
// made from its public key; any other such object has none.
std::optional<std::string> ContainerNameOf(const ObjPtr& object,
                                           const IContainerManager& containers);

}  // namespace zorv::tokmod
