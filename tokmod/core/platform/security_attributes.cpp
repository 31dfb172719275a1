#include "tokmod/core/platform/security_attributes.h"

#include <sddl.h>

namespace zorv::tokmod {

SecurityAttributes::SecurityAttributes() {
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, nullptr, FALSE)) {
    return;
  }
  attributes_ = {sizeof attributes_, &descriptor_, FALSE};
  AddLowIntegrityLabel();
}

// Windows knows no labels before Vista; the DACL then stands alone.
void SecurityAttributes::AddLowIntegrityLabel() {
  BOOL present, defaulted;
  ACL* label = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"S:(ML;;NW;;;LW)", SDDL_REVISION_1,
                                                           labelDescriptor_.Receive(), nullptr) &&
      GetSecurityDescriptorSacl(labelDescriptor_.Get(), &present, &label, &defaulted)) {
    SetSecurityDescriptorSacl(&descriptor_, TRUE, label, FALSE);
  }
}

}  // namespace zorv::tokmod
