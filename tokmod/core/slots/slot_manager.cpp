#include "tokmod/core/slots/slot_manager.h"

#include "tokmod/core/card/token_factory.h"

namespace zorv::tokmod {
namespace {

using enum SlotEventType;

constexpr CK_SLOT_ID kFirstSlotId = 1;

// Includes some codes that this library never sends.
bool IsRelayed(uint32_t code) { return (3 <= code && code <= 10) || (256 <= code && code <= 273); }

bool IsObjectChange(SlotEventType type) {
  return type == ObjectCreated || type == ObjectDestroyed || type == ObjectModified;
}

}  // namespace

SlotManager::SlotManager() : slots_{{kFirstSlotId, std::make_shared<Slot>()}} {}

SlotManager::~SlotManager() { Finalize(); }

PlatformResult SlotManager::Init() { return notifier_.Start(*this); }

bool SlotManager::StartMonitor() { return buses_.Start() == CKR_OK; }

SlotPtr SlotManager::GetSlot(CK_SLOT_ID id) const {
  const ThreadMutexHolder lock(mutex_);
  const auto found = slots_.find(id);
  return found == slots_.end() ? nullptr : found->second;
}

std::vector<CK_SLOT_ID> SlotManager::FindSlots(
    const std::function<bool(const Slot&)>& accepts) const {
  const ThreadMutexHolder lock(mutex_);
  std::vector<CK_SLOT_ID> ids;
  for (const auto& [id, slot] : slots_) {
    if (!accepts || accepts(*slot)) ids.push_back(id);
  }
  return ids;
}

std::vector<CK_SLOT_ID> SlotManager::FindSlotsByReader(std::wstring_view readerName) const {
  return FindSlots(
      [&](const Slot& slot) { return slot.HasToken() && slot.GetReaderName() == readerName; });
}

CK_SLOT_ID SlotManager::FindSlotByReader(std::wstring_view readerName) const {
  const std::vector<CK_SLOT_ID> ids = FindSlotsByReader(readerName);
  return ids.empty() ? 0 : ids.front();
}

CK_RV SlotManager::WaitForSlotEvent(bool blocking, CK_SLOT_ID& slotId) {
  SlotEvent event{.slotId = slotId};
  const CK_RV result = slotEvents_.Wait(blocking, event);
  slotId = event.slotId;
  return result;
}

CK_RV SlotManager::WaitForSlotEventEx(bool blocking, SlotEvent& event) {
  for (;;) {
    SlotEvent next = event;
    const CK_RV result = extendedEvents_.Wait(blocking, next);
    if (result != CKR_OK || !IsObjectChange(next.type) || next.value != kRelayedEventValue) {
      event = next;
      return result;
    }
    // Whoever uses the slot next meets the same failure.
    if (const LockedSlot slot{GetSlot(next.slotId)}) (void)slot->RefreshObjects();
  }
}

void SlotManager::Finalize() {
  slotEvents_.CancelAll();
  extendedEvents_.CancelAll();
}

void SlotManager::ResumeWaits() {
  slotEvents_.ResumeAll();
  extendedEvents_.ResumeAll();
}

void SlotManager::Notify(const std::wstring& readerName, SlotEventType type, uint32_t value) {
  // Sending also fails when there is no other process.
  (void)notifier_.Send(readerName, static_cast<uint32_t>(type), value);
}

void SlotManager::PostByReader(const std::wstring& readerName, SlotEventType type, uint32_t value) {
  extendedEvents_.Post({FindSlotByReader(readerName), type, value});
}

void SlotManager::PostToBothSets(const SlotEvent& event) {
  slotEvents_.Post(event);
  extendedEvents_.Post(event);
}

bool SlotManager::OnTokenInserted(const DevicePtr& device) {
  const ThreadMutexHolder lock(mutex_);
  if (!FindSlots([&](const Slot& slot) { return slot.IsDevice(*device); }).empty()) return false;
  std::unique_ptr<IToken> token = CreateTokenForDevice(device);
  if (!token) return false;
  auto slot = std::make_shared<Slot>(std::move(token), weak_from_this());

  CK_SLOT_ID id = kFirstSlotId;
  while (slots_.contains(id) && slots_[id]->HasToken()) ++id;
  slots_[id] = std::move(slot);
  PostToBothSets({id, TokenInserted});
  return true;
}

void SlotManager::EmptySlots(const std::function<bool(const Slot&)>& accepts) {
  std::vector<SlotPtr> departed;  // Their tokens disconnect after the lock is left.
  const ThreadMutexHolder lock(mutex_);
  for (CK_SLOT_ID id : FindSlots(accepts)) {
    departed.push_back(slots_[id]);
    slots_[id] = std::make_shared<Slot>();
    departed.back()->MarkRemoved();
    PostToBothSets({id, TokenRemoved});
  }
}

void SlotManager::OnTokenRemoved(const vq_dev_t& device) {
  EmptySlots([&](const Slot& slot) { return slot.IsDevice(device); });
}

void SlotManager::OnReaderListChanged(const std::vector<std::wstring>& readerNames) {
  EmptySlots([&](const Slot& slot) {
    return slot.HasToken() && std::ranges::count(readerNames, slot.GetReaderName()) == 0;
  });
}

void SlotManager::OnBusError() {
  EmptySlots({});
  PostToBothSets({0, AllTokensRemoved});
}

void SlotManager::OnProcessNotify(const std::wstring& readerName, uint32_t code, uint32_t value) {
  if (!IsRelayed(code)) return;
  const auto type = static_cast<SlotEventType>(code);
  const bool isPinEvent = type == PinChanged || type == PinLocked;
  if (const SlotPtr slot = GetSlot(FindSlotByReader(readerName))) {
    if (isPinEvent || type == TokenFormatDone) slot->LogoutAll();
    if (type == TokenFormatDone) slot->ResetStoreAtNextLock();
  }
  PostByReader(readerName, type, isPinEvent || IsObjectChange(type) ? kRelayedEventValue : value);
}

}  // namespace zorv::tokmod
