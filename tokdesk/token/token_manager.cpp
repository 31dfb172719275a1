#include "tokdesk/token/token_manager.h"

#include "tokdesk/common/token_library.h"

namespace zorv::tokdesk {
namespace {

constexpr DWORD kPollPeriodMs = 500;

CK_FUNCTION_LIST* Functions() { return desk::CTokenLibrary::Instance().FunctionList(); }

// Empty when the slot holds no readable token.
std::string SerialOf(CK_SLOT_ID slot) {
  CK_TOKEN_INFO info = {};
  if (Functions()->C_GetTokenInfo(slot, &info) != CKR_OK) return {};
  return std::string(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber);
}

}  // namespace

CTokenManager& CTokenManager::Instance() {
  static CTokenManager manager;
  return manager;
}

CTokenManager::~CTokenManager() {
  StopMonitor();
  Clear();
}

bool CTokenManager::EnumerateSlots() {
  std::vector<CK_SLOT_ID> slots;
  if (desk::CTokenLibrary::Instance().GetSlotList(slots) != CKR_OK) return false;
  for (const CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info = {};
    if (Functions()->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
    AddToken(slot);
    if (m_currentSlot == kNoSlot) m_currentSlot = slot;
  }
  return true;
}

void CTokenManager::AddToken(CK_SLOT_ID slot) {
  if (FindToken(slot)) return;
  auto token = std::make_unique<CSlotToken>(slot);
  std::ignore = token->OpenSession();  // Pages open one on demand.
  const std::lock_guard lock(m_lock);
  m_tokens.emplace(slot, std::move(token));
}

void CTokenManager::RemoveToken(CK_SLOT_ID slot) {
  std::unique_ptr<CSlotToken> token;
  {
    const std::lock_guard lock(m_lock);
    const auto found = m_tokens.find(slot);
    if (found == m_tokens.end()) return;
    token = std::move(found->second);
    m_tokens.erase(found);
  }
}

CSlotToken* CTokenManager::FindToken(CK_SLOT_ID slot) {
  const std::lock_guard lock(m_lock);
  const auto found = m_tokens.find(slot);
  return found == m_tokens.end() ? nullptr : found->second.get();
}

std::vector<CK_SLOT_ID> CTokenManager::Slots() const {
  const std::lock_guard lock(m_lock);
  std::vector<CK_SLOT_ID> slots;
  for (const auto& [slot, token] : m_tokens) slots.push_back(slot);
  return slots;
}

bool CTokenManager::IsEmpty() const {
  const std::lock_guard lock(m_lock);
  return m_tokens.empty();
}

void CTokenManager::Clear() {
  std::map<CK_SLOT_ID, std::unique_ptr<CSlotToken>> tokens;
  {
    const std::lock_guard lock(m_lock);
    tokens.swap(m_tokens);
  }
}

bool CTokenManager::StartMonitor(TokenEvents& events) {
  if (m_monitor.joinable() || !Functions()) return false;
  std::map<CK_SLOT_ID, std::string> known;
  for (const CK_SLOT_ID slot : Slots()) known[slot] = SerialOf(slot);
  try {
    m_monitor = std::thread(&CTokenManager::MonitorProc, this, std::ref(events), std::move(known));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CTokenManager::StopMonitor() {
  SetEvent(m_stop.Get());
  if (m_monitor.joinable()) m_monitor.join();
}

// `known` holds the slots that the user interface has heard of, with their serial numbers. The
// library first replays the insertions of tokens that were there before; those are dropped. After
// that, an insertion into a known slot is a quick swap, and the old token must go first.
void CTokenManager::MonitorProc(TokenEvents& events, std::map<CK_SLOT_ID, std::string> known) {
  bool replaying = true;
  while (WaitForSingleObject(m_stop.Get(), 0) == WAIT_TIMEOUT) {
    CK_SLOT_ID slot = 0;
    const SlotEvent event = PollSlotEvent(slot);
    if (event == SlotEvent::kNone) replaying = false;
    if (event == SlotEvent::kInserted) {
      const std::string serial = SerialOf(slot);
      const auto found = known.find(slot);
      const bool replayed = found != known.end() && replaying && found->second == serial;
      if (!serial.empty() && !replayed) {
        if (found != known.end()) events.OnTokenRemoved(slot);
        known[slot] = serial;
        events.OnTokenInserted(slot);
      }
    }
    if (event == SlotEvent::kRemoved && known.erase(slot)) events.OnTokenRemoved(slot);
    if (event == SlotEvent::kError) {
      // The library has emptied its slots and will report nothing more.
      for (const auto& [lost, serial] : known) events.OnTokenRemoved(lost);
      return;
    }
    if (WaitForSingleObject(m_stop.Get(), kPollPeriodMs) != WAIT_TIMEOUT) return;
  }
}

CTokenManager::SlotEvent CTokenManager::PollSlotEvent(CK_SLOT_ID& slot) const {
  CK_SLOT_ID changed = 0;
  const CK_RV result = Functions()->C_WaitForSlotEvent(CKF_DONT_BLOCK, &changed, nullptr);
  if (result == CKR_NO_EVENT) return SlotEvent::kNone;
  if (result != CKR_OK) return SlotEvent::kError;
  // A slot that cannot be read now, such as one whose token was pulled before the library
  // noticed, costs only this event: a token that went brings an event of its own.
  CK_SLOT_INFO info = {};
  if (Functions()->C_GetSlotInfo(changed, &info) != CKR_OK) return SlotEvent::kNone;
  slot = changed;
  return info.flags & CKF_TOKEN_PRESENT ? SlotEvent::kInserted : SlotEvent::kRemoved;
}

}  // namespace zorv::tokdesk
