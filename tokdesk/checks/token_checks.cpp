#include "tokdesk/checks/middleware_checker.h"
#include "tokdesk/common/certificate.h"
#include "tokdesk/common/product_settings.h"
#include "tokdesk/token/token_manager.h"

namespace zorv::tokdesk {
namespace {

// A container check asks nothing of the user.
class NoDeletionUi final : public ContainerDeletionUi {
  bool ConfirmDeletion(ByteView) override { return false; }
  void ShowBusy(bool) override {}
};

// The current token with its session, and its objects; null when it has no token, `failed` when
// it cannot be read.
CSlotToken* ListCurrentToken(CTokenInventory& inventory, bool& failed) {
  CSlotToken* token = CTokenManager::Instance().CurrentToken();
  failed = token && (token->EnsureSession() != CKR_OK || token->EnumObjects(inventory) != CKR_OK);
  return token;
}

// Compared in UTC, so that no change of the clock's zone or season moves an expiry.
CheckFlags ValidityFlags(const CERT_INFO& certificate, DWORD reminderDays) {
  const int64_t now = desk::TicksNow(), notAfter = desk::Ticks(certificate.NotAfter);
  if (now > notAfter) return CHK_CERT_EXPIRED;
  if (now < desk::Ticks(certificate.NotBefore)) return CHK_CERT_NOT_YET_VALID;
  const int64_t reminder = int64_t{reminderDays} * desk::kTicksPerDay;
  return reminderDays != 0 && notAfter - now < reminder ? CHK_CERT_EXPIRING : 0;
}

}  // namespace

CheckFlags CMiddlewareChecker::CheckCertificates() const {
  CTokenInventory inventory;
  bool failed = false;
  CSlotToken* token = ListCurrentToken(inventory, failed);
  if (!token) return CHK_NO_TOKEN;
  CK_TOKEN_INFO info;
  if (failed || token->GetTokenInfo(info) != CKR_OK) return CHK_TOKEN_ERROR;
  if (inventory.Containers().empty()) return CHK_NO_CERTIFICATE;

  const DWORD reminderDays = desk::GetCertReminderDays();
  CheckFlags flags = 0;
  for (const CTokenContainer& container : inventory.Containers()) {
    if (!container.Certificate()) continue;
    Bytes der;
    const UniqueCertificate certificate =
        token->ReadAttribute(container.Certificate()->m_handle, CKA_VALUE, der) == CKR_OK
            ? desk::DecodeCertificate(der)
            : UniqueCertificate();
    flags |=
        certificate ? ValidityFlags(*certificate.Get()->pCertInfo, reminderDays) : CHK_TOKEN_ERROR;
  }
  return flags;
}

CheckFlags CMiddlewareChecker::CheckTokenState() const {
  CTokenInventory inventory;
  bool failed = false;
  CSlotToken* token = ListCurrentToken(inventory, failed);
  if (!token) return CHK_NO_TOKEN;
  if (failed) return CHK_TOKEN_ERROR;
  NoDeletionUi ui;
  return token->CheckContainers(inventory.Containers(), true, true, false, ui);
}

}  // namespace zorv::tokdesk
