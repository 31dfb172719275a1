#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/win32_handles.h"
#include "tokdesk/token/slot_token.h"

namespace zorv::tokdesk {

// What the slot monitor reports, on its own thread. Neither may wait for the user-interface thread.
class TokenEvents {
 public:
  virtual void OnTokenInserted(CK_SLOT_ID slot) = 0;
  virtual void OnTokenRemoved(CK_SLOT_ID slot) = 0;

 protected:
  ~TokenEvents() = default;
};

// The tokens that are plugged in, one CSlotToken per slot, the one that the user chose, and the
// monitor that watches for insertions and removals. The registry belongs to the user-interface
// thread; the monitor only reports, and the lock is held inside map accesses alone.
class CTokenManager {
 public:
  static constexpr CK_SLOT_ID kNoSlot = ~CK_SLOT_ID{0};

  static CTokenManager& Instance();
  ~CTokenManager();

  CK_SLOT_ID CurrentSlot() const { return m_currentSlot; }
  void SetCurrentSlot(CK_SLOT_ID slot) { m_currentSlot = slot; }
  CSlotToken* CurrentToken() { return FindToken(m_currentSlot); }

  // Registers every slot that holds a token; the first becomes current. False when the library
  // is not bound or lists no slots.
  [[nodiscard]] bool EnumerateSlots();
  // Opens a session on a new token; a token whose session fails is registered all the same.
  void AddToken(CK_SLOT_ID slot);
  // Closes the token's session.
  void RemoveToken(CK_SLOT_ID slot);
  CSlotToken* FindToken(CK_SLOT_ID slot);
  // In ascending order.
  std::vector<CK_SLOT_ID> Slots() const;
  bool IsEmpty() const;
  void Clear();

  // The events must outlive the monitor. False when its thread cannot start.
  [[nodiscard]] bool StartMonitor(TokenEvents& events);
  // Returns once the monitor has ended.
  void StopMonitor();

 private:
  enum class SlotEvent { kNone, kInserted, kRemoved, kError };

  void MonitorProc(TokenEvents& events, std::map<CK_SLOT_ID, std::string> known);
  SlotEvent PollSlotEvent(CK_SLOT_ID& slot) const;

  CK_SLOT_ID m_currentSlot = kNoSlot;
  mutable std::mutex m_lock;
  std::map<CK_SLOT_ID, std::unique_ptr<CSlotToken>> m_tokens;
  UniqueHandle m_stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::thread m_monitor;
};

}  // namespace zorv::tokdesk
