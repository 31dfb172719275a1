#pragma once

#include <list>
#include <mutex>

#include "regdesk/monitor/slot_record.h"
#include "regdesk/monitor/worker.h"
#include "tokdesk/common/token_library.h"

namespace zorv::regdesk {

// What the monitor tells the user interface, on its own threads. None of these may wait for the
// user-interface thread.
class TokenListener {
 public:
  virtual void ShowTrayIcon(bool shown) = 0;
  virtual void ShowBalloon(const std::wstring& text) = 0;
  virtual void PostTokenInserted(CK_SLOT_ID slot) = 0;
  virtual void PostTokenRemoved(CK_SLOT_ID slot) = 0;
  virtual void PostTokenProgress(CK_SLOT_ID slot, CK_ULONG event, CK_ULONG data) = 0;

 protected:
  ~TokenListener() = default;
};

// Keeps the user's certificate stores in step with the tokens that are present.
class CTokenMonitor {
 public:
  // The library, or one of its entry points, is not there.
  static constexpr CK_RV kLibraryMissing = desk::CTokenLibrary::kNotFound;

  // Never destroyed; see Worker.
  static CTokenMonitor& Instance();

  // Loads and initialises the library, and registers the certificates of the tokens present.
  [[nodiscard]] CK_RV LoadTokenLibrary();

  // Reads every present token again, and brings the stores up to date.
  CK_RV EnumerateSlots();

  // Starts the monitor thread and the progress thread. The listener must last as they do.
  void StartMonitor(TokenListener& listener);

  // Ends the monitor thread and takes every token certificate out of "MY".
  void StopMonitor();

  // Ends the progress thread, and lets go of the library. Nothing may use a token afterwards.
  void UnloadTokenLibrary();

  std::vector<SlotRecord> Slots() const;
  std::optional<SlotRecord> FindSlot(CK_SLOT_ID slot) const;

  // Shows how long the certificates of all known tokens are still valid.
  void ShowExpiryBalloon() const;

 private:
  using UiLock = std::lock_guard<std::recursive_mutex>;

  void MonitorThreadProc();
  void ProgressThreadProc();
  bool CheckSlotEvent();
  void OnTokenInserted(const TokenId& token);
  void OnTokenRemoved(CK_SLOT_ID slot);
  void RefreshSlot(CK_SLOT_ID slot);
  SlotRecord* Find(CK_SLOT_ID slot);

  TokenListener* m_listener = nullptr;
  Worker m_monitorThread, m_progressThread;

  // Guards the list, and the stores while they are being changed to match it.
  mutable std::recursive_mutex m_uiLock;
  std::list<SlotRecord> m_slots;
};

}  // namespace zorv::regdesk
