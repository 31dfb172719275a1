#include "tokmod/providers/csp/csp_call.h"

#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"

namespace zorv::tokmod {
namespace {

CspContextPtr FindCallersContext(HCRYPTPROV provider) {
  const auto manager = GetCspContextManager();
  return manager ? manager->Find<CCspContext>(provider) : nullptr;
}

}  // namespace

CspCall::CspCall(HCRYPTPROV provider) : context_(FindCallersContext(provider)) {
  if (context_) hold_ = std::unique_lock(context_->mutex());
}

bool CspCall::LockSlot() {
  const auto manager = GetSlotManager();
  SlotPtr slot = manager && context_->slotId() ? manager->GetSlot(context_->slotId()) : nullptr;
  if (!slot) return true;
  if (!slot_.emplace(slot)) return Fail(NTE_BAD_UID);
  if (slot->HasToken() && slot->RefreshObjects() != CKR_OK) return Fail(NTE_FAIL);
  return true;
}

}  // namespace zorv::tokmod
