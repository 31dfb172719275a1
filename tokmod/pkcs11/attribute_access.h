#pragma once

#include "tokmod/core/store/container_manager.h"
#include "tokmod/pkcs11/caller_template.h"

namespace zorv::tokmod {

// What an application may see and change of an object that it has access to.

// Answers every entry. The result is the gravest of CKR_ATTRIBUTE_SENSITIVE,
// CKR_ATTRIBUTE_TYPE_INVALID and CKR_BUFFER_TOO_SMALL that applies to any.
[[nodiscard]] CK_RV ReadAttributes(const ObjPtr& object, const IContainerManager& containers,
                                   std::span<CK_ATTRIBUTE> entries);

[[nodiscard]] CK_RV CheckAttributeChanges(const IObj& object, const CallerTemplate& changes);

}  // namespace zorv::tokmod
