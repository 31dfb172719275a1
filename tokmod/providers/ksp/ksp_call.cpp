#include "tokmod/providers/ksp/ksp_call.h"

#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"

namespace zorv::tokmod {
namespace {

KspContextPtr FindCallersContext(NCRYPT_PROV_HANDLE provider) {
  const auto manager = GetKspContextManager();
  return manager && provider <= UINT32_MAX ? manager->Find<CKspContext>(provider) : nullptr;
}

}  // namespace

KspCall::KspCall(NCRYPT_PROV_HANDLE provider, DWORD flags)
    : context_(FindCallersContext(provider)) {
  if (!context_) return;
  hold_ = std::unique_lock(context_->mutex());
  context_->SetSilent(flags & NCRYPT_SILENT_FLAG);
}

KspCall::~KspCall() {
  if (context_) context_->SetSilent(false);
}

SECURITY_STATUS KspCall::Bind(std::wstring_view container) {
  return context_->BindToToken(container);
}

SECURITY_STATUS KspCall::LockSlot() {
  const HRESULT failure = context_->LockBoundSlot(slot_);
  return failure == S_OK ? S_OK : Failed(failure);
}

SECURITY_STATUS KspCall::Finish(SECURITY_STATUS status) const {
  const SECURITY_STATUS told = ProviderFailure(slot_ ? &**slot_ : nullptr, status);
  return told == status ? status : Failed(told);
}

}  // namespace zorv::tokmod
