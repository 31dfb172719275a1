#include "base/text.h"
#include "tokmod/providers/csp/csp_context.h"

#include <objbase.h>

#include <cwchar>

#include "tokmod/core/platform/os_info.h"
#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"
#include "tokmod/providers/common/certificate_text.h"
#include "tokmod/providers/csp/csp_call.h"

namespace zorv::tokmod {
namespace {

constexpr size_t kMaxContainerPart = 260;

bool IsBlank(std::wstring_view name) {
  return name.find_first_not_of(L' ') == std::wstring_view::npos;
}

std::wstring NewKeySetName() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return L"6AC5EC82-F50C-4fd3-80A9-D14E7597E89D";
  const auto& d = guid.Data4;
  wchar_t name[40];
  swprintf(name, std::size(name), L"%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1,
           guid.Data2, guid.Data3, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
  return name;
}

// Later is better; on equal times the earlier candidate stays.
bool IsLater(const FILETIME& a, const FILETIME& b) { return CompareFileTime(&a, &b) > 0; }

struct DefaultCandidates {
  std::wstring firstOrNewestOther, newestLogon, domainMatch;
  FILETIME newestOther = {}, newestLogonTime = {};
};

// True when the certificate matched the domain, which settles its container.
bool Rank(std::wstring_view domain, const std::wstring& name, ByteView certificate,
          DefaultCandidates& best) {
  FILETIME notBefore = {};
  if (!IsSmartCardLogonCert(certificate, notBefore)) {
    if (IsLater(notBefore, best.newestOther)) {
      best.newestOther = notBefore;
      best.firstOrNewestOther = name;
    }
    return false;
  }
  if (!domain.empty()) {
    const auto names = GetCertAltNames(certificate).value_or(CertAltNames{});
    const std::wstring upn = names.principalName.value_or(L"");
    const std::wstring email = names.email.value_or(L"");
    if (EndsWithNoCase(domain, upn) || EndsWithNoCase(domain, email)) {
      best.domainMatch = name;
      return true;
    }
  }
  if (IsLater(notBefore, best.newestLogonTime)) {
    best.newestLogonTime = notBefore;
    best.newestLogon = name;
  }
  return false;
}

}  // namespace

BOOL CCspContext::AcquireContext(HCRYPTPROV* handle, const char* containerName, DWORD flags) {
  if (!handle) return Fail(ERROR_INVALID_PARAMETER);
  *handle = this->handle();
  const bool creates = flags & CRYPT_NEWKEYSET, deletes = flags & CRYPT_DELETEKEYSET;
  if ((creates && deletes) || ((flags & CRYPT_VERIFYCONTEXT) && (creates || deletes))) {
    return Fail(NTE_BAD_FLAGS);
  }
  SplitName name;
  if (!SplitContainerName(NarrowToWide(containerName ? containerName : "", CP_ACP), name)) {
    return Fail(NTE_BAD_FLAGS);
  }
  if (flags & CRYPT_SILENT) SetSilent();
  if ((flags & CRYPT_VERIFYCONTEXT) == CRYPT_VERIFYCONTEXT) {
    verifyContext_ = true;
    if (IsBlank(name.reader + name.container)) {
      SetNoTokenNeeded();
      return TRUE;
    }
  }
  if (creates && name.container.empty()) name.container = NewKeySetName();
  if (name.container.size() >= kMaxContainerPart ||
      name.container.find(L'\\') != name.container.npos) {
    return Fail(NTE_BAD_KEYSET_PARAM);
  }
  if (!BindToken(flags, name.container, name.reader)) return Fail(NTE_FAIL);
  containerName_ = name.container;
  const SlotPtr slot = BoundSlot();
  if (!slot || !slot->HasToken()) return Fail(SCARD_E_NO_SMARTCARD);
  const LockedSlot locked(slot);
  if (!locked) return Fail(ProviderFailure(slot.get(), ERROR_BUSY));
  if (slot->RefreshObjects() != CKR_OK || !slot->GetContainerManager()) {
    return Fail(ProviderFailure(slot.get(), NTE_FAIL));
  }
  return FinishOn(slot.get(), AcquireOnToken(flags, *slot));
}

BOOL CCspContext::AcquireOnToken(DWORD flags, Slot& slot) {
  IContainerManager& containers = *slot.GetContainerManager();
  if (flags & (CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET)) {
    if (!EnsureLogin()) return FALSE;
  }
  if (!(flags & (CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET)) && containerName_.empty()) {
    containerName_ = DefaultContainerName(slot);
  }
  const auto found = containers.FindContainer(containerName_);
  if (flags & CRYPT_NEWKEYSET) {
    if (found) return Fail(NTE_EXISTS);
    ContainerId id = 0;
    const CK_RV result = containers.CreateContainer(containerName_, id);
    if (result != CKR_OK)
      return Fail(result == CKR_TOKEN_WRITE_PROTECTED ? ERROR_WRITE_PROTECT : NTE_FAIL);
    containerId_ = id;
    return TRUE;
  }
  if (!found) {
    containerId_.reset();
    return Fail(NTE_BAD_KEYSET);
  }
  if (flags & CRYPT_DELETEKEYSET) {
    if (containers.DeleteContainer(*found) != CKR_OK) return Fail(NTE_FAIL);
    containerId_.reset();
    containerName_.clear();
    return ReleaseAllKeys();
  }
  containerId_ = found;
  return TRUE;
}

std::wstring CCspContext::DefaultContainerName(Slot& slot) const {
  const bool win9x = OsInfo::Get().IsWin9x();
  const std::wstring domain = win9x ? L"" : GetDnsDomainName();
  const IContainerManager* containers = slot.GetContainerManager();
  if (!containers) return {};
  DefaultCandidates best;
  for (const ContainerId id : containers->ListContainers()) {
    const std::wstring name = containers->GetContainerName(id).value_or(L"");
    if (best.firstOrNewestOther.empty()) best.firstOrNewestOther = name;
    for (const KeySlot keySlot : {kExchangeSlot, kSignatureSlot}) {
      const ObjPtr certificate = containers->GetObject({id, keySlot}, kCertificateIndex);
      if (certificate && certificate->HasAttribute(CKA_VALUE) &&
          Rank(domain, name, certificate->Value(CKA_VALUE), best)) {
        break;
      }
    }
  }
  if (!best.domainMatch.empty()) return best.domainMatch;
  return best.newestLogon.empty() ? best.firstOrNewestOther : best.newestLogon;
}

}  // namespace zorv::tokmod
