#pragma once

#include <functional>
#include <map>

#include "tokmod/core/pcsc/device_bus.h"
#include "tokmod/core/platform/process_notifier.h"
#include "tokmod/core/slots/slot.h"
#include "tokmod/core/slots/slot_event_queues.h"

namespace zorv::tokmod {

// The slots of one Windows session and their events. Ids start at 1 and never go away; slot 1 is
// there from the start. Any thread may call it, also with a slot locked. Use GetSlotManager.
class SlotManager final : public BusListener,
                          public ProcessNotifyListener,
                          public IEventSink,
                          public std::enable_shared_from_this<SlotManager> {
 public:
  SlotManager();
  ~SlotManager();

  // Starts listening to the other processes.
  PlatformResult Init();
  // Starts the reader monitor unless it runs, and waits for its first pass.
  bool StartMonitor();

  // Null for an unknown id.
  SlotPtr GetSlot(CK_SLOT_ID id) const;
  // In ascending order. The predicate must not lock a slot; none accepts every slot.
  std::vector<CK_SLOT_ID> FindSlots(const std::function<bool(const Slot&)>& accepts = {}) const;
  std::vector<CK_SLOT_ID> FindSlotsByReader(std::wstring_view readerName) const;
  // 0 when no token is in that reader.
  CK_SLOT_ID FindSlotByReader(std::wstring_view readerName) const;

  // Results as for SlotEventQueueSet::Wait. The extended wait takes in another process's change of
  // objects, and hands out what the refresh then finds instead.
  [[nodiscard]] CK_RV WaitForSlotEvent(bool blocking, CK_SLOT_ID& slotId);
  [[nodiscard]] CK_RV WaitForSlotEventEx(bool blocking, SlotEvent& event);
  // For the last C_Finalize: ends all waits. Slots, logins and the monitor stay.
  void Finalize();
  // For the first C_Initialize: lets the threads that Finalize turned away wait again.
  void ResumeWaits();

  void Notify(const std::wstring& readerName, SlotEventType type, uint32_t value = 0) override;
  void PostByReader(const std::wstring& readerName, SlotEventType type, uint32_t value) override;

  bool OnTokenInserted(const DevicePtr& device) override;
  void OnTokenRemoved(const vq_dev_t& device) override;
  void OnReaderListChanged(const std::vector<std::wstring>& readerNames) override;
  void OnBusError() override;
  void OnProcessNotify(const std::wstring& readerName, uint32_t code, uint32_t value) override;

 private:
  void EmptySlots(const std::function<bool(const Slot&)>& accepts);
  void PostToBothSets(const SlotEvent& event);

  SlotEventQueueSet slotEvents_{SlotEventQueueSet::Kind::kCoalescing};
  SlotEventQueueSet extendedEvents_{SlotEventQueueSet::Kind::kCapped};
  mutable ThreadMutex mutex_;  // Guards the map; no slot lock is taken under it.
  std::map<CK_SLOT_ID, SlotPtr> slots_;
  // Last, so that their threads have ended before anything that they use goes.
  ProcessNotifier notifier_;
  DeviceBusList buses_{*this};
};

}  // namespace zorv::tokmod
