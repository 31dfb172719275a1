#include "regdesk/monitor/token_monitor.h"

#include "regdesk/monitor/certificate_reader.h"
#include "regdesk/monitor/certificate_stores.h"
#include "regdesk/monitor/expiry.h"
#include "tokdesk/common/certificate.h"
#include "tokdesk/common/language_table.h"
#include "tokdesk/common/token_library.h"

namespace zorv::regdesk {
namespace {

using desk::CTokenLibrary;
using desk::GetLangText;

constexpr int kInitializeTries = 30;
constexpr DWORD kInitializePauseMs = 100, kPollMs = 500, kProgressPauseMs = 15;
constexpr DWORD kIconSettleMs = 200, kRemovalBalloonMs = 2000;
constexpr std::chrono::seconds kStopLimit{10};

// The program finalises the library when it ends, so it uses only a library that it has
// initialised itself.
CK_RV InitializeLibrary() {
  for (int attempt = 1;; ++attempt) {
    const CK_RV result =
        CTokenLibrary::Instance().Initialize(CTokenLibrary::Preinitialized::kRefuse);
    if (result == CKR_OK || attempt == kInitializeTries) return result;
    Sleep(kInitializePauseMs);
  }
}

}  // namespace

CTokenMonitor& CTokenMonitor::Instance() {
  static CTokenMonitor& monitor = *new CTokenMonitor;
  return monitor;
}

CK_RV CTokenMonitor::LoadTokenLibrary() {
  CK_RV result = CTokenLibrary::Instance().Load();
  if (result == CKR_OK) result = InitializeLibrary();
  if (result == CKR_OK) result = EnumerateSlots();
  // A token that was there before us gets no prompt, page or remote check.
  for (SlotRecord& record : m_slots) record.announced = true;
  return result;
}

CK_RV CTokenMonitor::EnumerateSlots() {
  std::vector<CK_SLOT_ID> slots;
  const CK_RV result = CTokenLibrary::Instance().GetSlotList(slots);
  for (CK_SLOT_ID slot : slots) RefreshSlot(slot);
  return result;
}

// A record whose token has gone stays as it is, for the monitor thread to remove.
void CTokenMonitor::RefreshSlot(CK_SLOT_ID slot) {
  const UiLock lock(m_uiLock);
  const std::optional<SlotRecord> fresh = ReadSlotCertificates(slot);
  if (!fresh) return;
  SlotRecord* known = Find(slot);
  if (!known) known = &m_slots.emplace_back(SlotRecord{fresh->token, fresh->description});
  if (known->token != fresh->token) return;

  for (const CertRecord& old : std::exchange(known->certificates, fresh->certificates)) {
    if (!std::ranges::count(fresh->certificates, old))
      UnregisterCertificate(fresh->description, old);
  }
  for (const CertRecord& record : fresh->certificates)
    RegisterCertificate(fresh->description, record);
}

void CTokenMonitor::StartMonitor(TokenListener& listener) {
  m_listener = &listener;
  if (!Slots().empty()) listener.ShowTrayIcon(true);
  ShowExpiryBalloon();
  m_progressThread.Start([this] { ProgressThreadProc(); });
  m_monitorThread.Start([this] { MonitorThreadProc(); });
}

void CTokenMonitor::StopMonitor() {
  m_progressThread.RequestStop();
  m_monitorThread.RequestStop();
  m_monitorThread.Wait(kStopLimit);
  RemoveAllTokenCertificates();
}

void CTokenMonitor::UnloadTokenLibrary() {
  CTokenLibrary::Instance().Finalize();
  if (m_progressThread.Wait(kStopLimit) && m_monitorThread.Wait({})) {
    CTokenLibrary::Instance().Unbind();
  }
}

std::vector<SlotRecord> CTokenMonitor::Slots() const {
  const UiLock lock(m_uiLock);
  return {m_slots.begin(), m_slots.end()};
}

std::optional<SlotRecord> CTokenMonitor::FindSlot(CK_SLOT_ID slot) const {
  for (const SlotRecord& record : Slots()) {
    if (record.token.slot == slot) return record;
  }
  return {};
}

SlotRecord* CTokenMonitor::Find(CK_SLOT_ID slot) {
  for (SlotRecord& record : m_slots) {
    if (record.token.slot == slot) return &record;
  }
  return nullptr;
}

void CTokenMonitor::ShowExpiryBalloon() const {
  const std::wstring message = BuildExpiryMessage(Slots(), desk::TicksNow());
  if (!message.empty()) m_listener->ShowBalloon(message);
}

void CTokenMonitor::MonitorThreadProc() {
  while (CheckSlotEvent() && m_monitorThread.Pause(kPollMs)) continue;
}

// False when the library can report no more events.
bool CTokenMonitor::CheckSlotEvent() {
  CK_SLOT_ID slot;
  CK_SLOT_INFO info;
  const CK_RV result = Pkcs11().C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr);
  if (result == CKR_NO_EVENT) return true;
  if (result != CKR_OK) return false;
  // A slot that cannot be read now, such as one whose token was pulled before the library noticed,
  // costs only this event: a token that went brings an event of its own.
  if (Pkcs11().C_GetSlotInfo(slot, &info) != CKR_OK) return true;

  if (!(info.flags & CKF_TOKEN_PRESENT)) {
    OnTokenRemoved(slot);
    m_listener->ShowBalloon(GetLangText(10001, L"Token has been removed"));
    m_monitorThread.Pause(kRemovalBalloonMs);
    // Also while another token is present; the next insertion brings the icon back.
    m_listener->ShowTrayIcon(false);
  } else if (const std::optional<TokenId> token = TokenId::In(slot)) {
    m_listener->ShowTrayIcon(true);
    m_monitorThread.Pause(kIconSettleMs);
    m_listener->ShowBalloon(GetLangText(10000, L"Token has been inserted"));
    OnTokenInserted(*token);
  } else if (FindSlot(slot)) {
    // Whatever is in the slot now cannot be read, so it is not the token that we registered.
    OnTokenRemoved(slot);
  }
  return true;
}

void CTokenMonitor::OnTokenInserted(const TokenId& token) {
  const UiLock lock(m_uiLock);
  if (const SlotRecord* known = Find(token.slot)) {
    if (known->token == token && known->announced) return;
    if (known->token != token) OnTokenRemoved(token.slot);
  }
  RefreshSlot(token.slot);
  if (SlotRecord* record = Find(token.slot)) record->announced = true;
  ShowExpiryBalloon();
  m_listener->PostTokenInserted(token.slot);
}

void CTokenMonitor::OnTokenRemoved(CK_SLOT_ID slot) {
  const UiLock lock(m_uiLock);
  if (const SlotRecord* record = Find(slot)) {
    for (const CertRecord& certificate : record->certificates) {
      UnregisterCertificate(record->description, certificate);
    }
    m_slots.remove_if([&](const SlotRecord& other) { return &other == record; });
  }
  m_listener->PostTokenRemoved(slot);
}

// Only C_Finalize ends a pending wait.
void CTokenMonitor::ProgressThreadProc() {
  while (m_progressThread.Pause(kProgressPauseMs)) {
    CK_SLOT_ID slot;
    CK_ULONG event, data;
    if (Auxiliary().E_WaitForSlotEventEx(0, &slot, &event, &data, nullptr) == CKR_OK) {
      m_listener->PostTokenProgress(slot, event, data);
    }
  }
}

}  // namespace zorv::regdesk
