#include <set>

#include "tokmod/core/objects/certificate.h"
#include "tokmod/core/platform/os_info.h"
#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"
#include "tokmod/providers/common/certificate_text.h"
#include "tokmod/providers/ksp/ksp_context.h"
#include "tokmod/providers/ui/login_ui.h"

namespace zorv::tokmod {
namespace {

bool Later(const FILETIME& a, const std::optional<FILETIME>& b) {
  return !b || CompareFileTime(&a, &*b) > 0;
}

// The key that OpenKey takes without a name, by the certificates of a token's containers.
struct DefaultKeyChoice {
  std::wstring domain;
  std::optional<std::wstring> domainMatch, newestLogon, fallback;
  std::optional<FILETIME> newestLogonTime, newestOtherTime;

  bool MatchesDomain(ByteView der) const {
    if (domain.empty()) return false;
    const auto names = GetCertAltNames(der);
    if (!names) return false;
    const auto endsWithDomain = [&](const std::optional<std::wstring>& name) {
      return name && EndsWithNoCase(domain, *name);
    };
    return endsWithDomain(names->principalName) || endsWithDomain(names->email);
  }

  // True when the container matched the domain, which ends the look at it.
  bool Consider(const std::wstring& container, ByteView der) {
    FILETIME notBefore{};
    if (IsSmartCardLogonCert(der, notBefore)) {
      if (MatchesDomain(der)) {
        domainMatch = container;
        return true;
      }
      if (Later(notBefore, newestLogonTime)) newestLogon = container, newestLogonTime = notBefore;
    } else if (ParseCertificate(der) && Later(notBefore, newestOtherTime)) {
      fallback = container, newestOtherTime = notBefore;
    }
    return false;
  }
};

}  // namespace

SECURITY_STATUS CKspContext::BindToToken(std::wstring_view container) {
  if (BindToken(0, container, L"")) return S_OK;
  // The caller hears NTE_FAIL whatever kept the binding, unless only a dialog could have helped.
  const HRESULT failure = BindFailure();
  Failed(failure);
  return failure == NTE_SILENT_CONTEXT ? failure : NTE_FAIL;
}

SECURITY_STATUS CKspContext::Refresh() {
  if (!GetSlotManager()) return NTE_NO_MEMORY;
  const SlotPtr slot = BoundSlot();
  std::vector<KeyParamsPtr> list;
  RETURN_IF_FAILED(LoadTokenKeys(slot, list));
  return MergeTokenKeys(slot, list);
}

SECURITY_STATUS CKspContext::LoadTokenKeys(const SlotPtr& slot,
                                           std::vector<KeyParamsPtr>& list) const {
  if (!slot) return NTE_NO_MEMORY;
  if (!slot->HasToken()) return NTE_NO_KEY;
  const LockedSlot locked(slot);  // Held already for the bound slot; EnumKeys reads others.
  if (!locked || slot->RefreshObjects() != CKR_OK || !slot->GetContainerManager()) {
    return Failed(NTE_FAIL);
  }
  const IContainerManager& containers = *slot->GetContainerManager();
  for (const ContainerId id : containers.ListContainers()) {
    for (const KeySlot keySlot : {kExchangeSlot, kSignatureSlot}) {
      const KeyLocation location{id, keySlot};
      const ObjPtr privateKey = containers.GetObject(location, kPrivateKeyIndex);
      const ObjPtr publicKey = containers.GetObject(location, kPublicKeyIndex);
      // Elliptic-curve pairs belong to the minidriver; this provider knows only RSA.
      const auto bits = publicKey ? publicKey->ULong(CKA_MODULUS_BITS) : std::nullopt;
      if (!privateKey || !bits || KeyTypeOf(*publicKey) != CKK_RSA) continue;
      const DWORD keySpec = keySlot == kExchangeSlot ? AT_KEYEXCHANGE : AT_SIGNATURE;
      list.push_back(std::make_shared<KSP_KEY_PARAMS>(
          KSP_KEY_PARAMS{.name = containers.GetContainerName(id).value_or(L""),
                         .keySpec = keySpec,
                         .length = static_cast<DWORD>(*bits),
                         .keyUsage = KeyUsageOfSpec(keySpec),
                         .persisted = true,
                         .publicKey = publicKey,
                         .privateKey = privateKey,
                         .token = slot}));
    }
  }
  return S_OK;
}

// A record matches a listed key of its own token by name and spec, and, once it knows its
// objects, only the key with the same private key object: two ephemeral keys share the empty name.
SECURITY_STATUS CKspContext::MergeTokenKeys(const SlotPtr& slot,
                                            const std::vector<KeyParamsPtr>& list) {
  std::set<uint32_t> seen;
  for (const KeyParamsPtr& listed : list) {
    const auto match = std::ranges::find_if(keys_, [&](const auto& entry) {
      const KSP_KEY_PARAMS& record = *entry.second;
      return !seen.contains(entry.first) && record.IsOn(slot) && !record.sessionOnly &&
             record.persisted && SameKeyName(record.name, listed->name) &&
             record.keySpec == listed->keySpec &&
             (!record.privateKey || record.privateKey->handle() == listed->privateKey->handle());
    });
    if (match != keys_.end()) {
      match->second->MergeFrom(*listed);
      seen.insert(match->first);
    } else {
      seen.insert(AddKey(listed));
    }
  }
  // A key that its token no longer holds, or whose token has gone, has no handle any more.
  std::erase_if(keys_, [&](const auto& entry) {
    const KSP_KEY_PARAMS& record = *entry.second;
    if (record.sessionOnly || !record.persisted) return false;
    return record.token.expired() || (record.IsOn(slot) && !seen.contains(entry.first));
  });
  return S_OK;
}

std::wstring CKspContext::SelectKeyByName() {
  const SlotPtr slot = BoundSlot();
  const IContainerManager* containers = slot ? slot->GetContainerManager() : nullptr;
  if (!containers) return {};
  DefaultKeyChoice choice;
  if (!OsInfo::Get().IsWin9x()) choice.domain = GetDnsDomainName();
  for (const ContainerId id : containers->ListContainers()) {
    const std::wstring name = containers->GetContainerName(id).value_or(L"");
    if (!choice.fallback) choice.fallback = name;
    for (const KeySlot keySlot : {kExchangeSlot, kSignatureSlot}) {
      const ObjPtr certificate = containers->GetObject({id, keySlot}, kCertificateIndex);
      if (certificate && choice.Consider(name, certificate->Value(CKA_VALUE))) break;
    }
  }
  return choice.domainMatch.value_or(choice.newestLogon.value_or(choice.fallback.value_or(L"")));
}

SECURITY_STATUS CKspContext::EnsureLogin(HWND owner) {
  if (!GetSlotManager()) return Failed(NTE_NO_MEMORY);
  const SlotPtr slot = BoundSlot();
  if (!slot) return Failed(NTE_BAD_UID);
  IAuthManager* auth = slot->HasToken() ? slot->GetAuthManager() : nullptr;
  PinId pin;
  PinInfo info;
  if (!auth || auth->UserTypeToPinId(CKU_USER, pin) != CKR_OK ||
      auth->GetPinInfo(pin, info) != CKR_OK) {
    return Failed(NTE_FAIL);
  }
  if (info.IsLoggedIn()) return S_OK;
  if (IsSilent()) return Failed(NTE_SILENT_CONTEXT);
  CLoginUI login(slotId(), owner);
  (void)login.Run();  // Whether the user ended up logged in is what counts.
  return login.IsLoggedIn() ? S_OK : Failed(NTE_FAIL);
}

}  // namespace zorv::tokmod
