#include "tokmod/providers/csp/csp_context.h"
#include "base/text.h"

#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"
#include "tokmod/mechanisms/soft_random.h"
#include "tokmod/providers/common/key_objects.h"
#include "tokmod/providers/ui/login_ui.h"

namespace zorv::tokmod {
namespace {

std::shared_ptr<CCspContextManager> CreateManager() {
  auto manager = std::make_shared<CCspContextManager>();
  InitProviderLanguage();
  return manager;
}

}  // namespace

std::optional<KeySlot> KeySlotOfSpec(DWORD keySpec) {
  if (keySpec == AT_KEYEXCHANGE || keySpec == 3 || keySpec == CALG_RSA_KEYX) return kExchangeSlot;
  if (keySpec == AT_SIGNATURE || keySpec == CALG_RSA_SIGN) return kSignatureSlot;
  return std::nullopt;
}

std::shared_ptr<CCspContextManager> GetCspContextManager() {
  return GetSessionSingleton<CCspContextManager>(SessionSingleton::kCspContextManager,
                                                 CreateManager);
}

CCspContext::~CCspContext() = default;

HRESULT CCspContext::RequireSlot(SlotPtr& slot) const {
  slot = BoundSlot();
  return !slot && IsTokenNeeded() ? NTE_BAD_UID : S_OK;
}

AlgFactory* CCspContext::GetAlgFactory(Slot* slot) const {
  static AlgFactory software;
  return !IsTokenNeeded() || !slot ? &software : TokenFactory(*slot);
}

IContainerManager* CCspContext::Containers(Slot& slot) const {
  return slot.HasToken() ? slot.GetContainerManager() : nullptr;
}

bool CCspContext::OpenContainer() {
  if (!IsTokenNeeded()) return true;
  const SlotPtr slot = BoundSlot();
  IContainerManager* containers = slot && !containerName_.empty() ? Containers(*slot) : nullptr;
  containerId_ = containers ? containers->FindContainer(containerName_) : std::nullopt;
  return containerId_.has_value();
}

std::optional<KeyLocation> CCspContext::ContainerKeyLocation(KeySlot keySlot) const {
  if (!containerId_) return std::nullopt;
  return KeyLocation{*containerId_, keySlot};
}

ObjPtr CCspContext::GetContainerObject(KeySlot keySlot, KeyIndex index) {
  if (!OpenContainer()) return nullptr;
  const SlotPtr slot = BoundSlot();
  IContainerManager* containers = slot ? Containers(*slot) : nullptr;
  const auto location = ContainerKeyLocation(keySlot);
  return containers && location ? containers->GetObject(*location, index) : nullptr;
}

std::string CCspContext::AnsiContainerName() const { return WideToNarrow(containerName_, CP_ACP); }

// The container name and the key spec's digit, with a NUL, so that PKCS#11 finds the same keys.
Bytes CCspContext::KeyIdText(DWORD keySpec) const {
  return tokmod::KeyIdText(containerName_, keySpec);
}

BOOL CCspContext::EnsureLogin() {
  if (IsVerifyContext()) return TRUE;
  const SlotPtr slot = BoundSlot();
  if (!slot && IsTokenNeeded()) return Fail(NTE_BAD_UID);
  if (!slot || !slot->HasToken()) return Fail(SCARD_E_NO_SMARTCARD);
  IAuthManager* auth = slot->GetAuthManager();
  if (!auth) return Fail(NTE_FAIL);
  PinId pin;
  PinInfo info;
  if (auth->UserTypeToPinId(CKU_USER, pin) != CKR_OK || auth->GetPinInfo(pin, info) != CKR_OK) {
    return Fail(NTE_FAIL);
  }
  if (info.IsLoggedIn()) return TRUE;
  if (IsSilent()) return Fail(NTE_SILENT_CONTEXT);
  return IsTokenNeeded() ? ShowLoginDialog() : Fail(SCARD_W_CARD_NOT_AUTHENTICATED);
}

BOOL CCspContext::ShowLoginDialog() {
  CLoginUI login(slotId());
  if (login.Run() == IDCANCEL && !login.IsLoggedIn()) return Fail(SCARD_W_CANCELLED_BY_USER);
  if (!login.IsLoggedIn()) return Fail(login.error());
  loggedInByDialog_ = true;
  return TRUE;
}

BOOL CCspContext::GenRandom(DWORD length, BYTE* buffer) {
  SlotPtr slot;
  if (const HRESULT failure = RequireSlot(slot)) return Fail(failure);
  const MutableByteView bytes(buffer, length);
  if (IsVerifyContext() || !slot)
    return SoftRandomBytes(bytes) == length || length == 0 ? TRUE : Fail(NTE_FAIL);
  return slot->GenerateRandom(bytes) == CKR_OK ? TRUE : Fail(NTE_FAIL);
}

BOOL CCspContext::ReleaseAllKeys() {
  for (auto& [handle, record] : keyRecords_) {
    if (const ObjPtr object = sessionObjects_.GetObject(handle)) {
      (void)sessionObjects_.RemoveObject(object);  // The object goes with the context anyway.
    }
  }
  keyRecords_.clear();
  return TRUE;
}

}  // namespace zorv::tokmod
