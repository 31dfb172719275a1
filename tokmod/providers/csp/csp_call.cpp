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
  const HRESULT failure = context_->LockBoundSlot(slot_);
  return failure == S_OK || Fail(failure);
}

BOOL FinishOn(const Slot* held, BOOL result) {
  if (result) return result;
  const HRESULT stored = static_cast<HRESULT>(LastErrorSlot());
  const HRESULT told = ProviderFailure(held, stored);
  return told == stored ? FALSE : Fail(told);
}

BOOL CspCall::Finish(BOOL result) const { return FinishOn(slot_ ? &**slot_ : nullptr, result); }

}  // namespace zorv::tokmod
