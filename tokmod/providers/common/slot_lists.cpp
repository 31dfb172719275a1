#include "tokmod/providers/common/slot_lists.h"

#include "tokmod/core/slots/session_registry.h"
#include "tokmod/core/slots/slot_manager.h"

namespace zorv::tokmod {
namespace {

// The slot manager's lock is held only while the ids are collected.
SlotMap Collect(const std::function<bool(const Slot&)>& listed, bool tokensOnly = false) {
  SlotMap slots;
  const auto manager = GetSlotManager();
  if (!manager) return slots;
  const auto ids = tokensOnly ? manager->FindSlots([](const Slot& s) { return s.HasToken(); })
                              : manager->FindSlots();
  for (const CK_SLOT_ID id : ids) {
    if (SlotPtr slot = manager->GetSlot(id); slot && (!listed || listed(*slot))) {
      slots.emplace(id, std::move(slot));
    }
  }
  return slots;
}

bool HoldsContainer(const SlotPtr& slot, std::wstring_view containerName) {
  const LockedSlot locked(slot);
  if (!locked) return false;
  (void)slot->RefreshObjects();  // A failure shows as a missing container manager.
  const IContainerManager* containers = slot->GetContainerManager();
  return containers && containers->FindContainer(containerName);
}

}  // namespace

SlotMap ListAllSlots() { return Collect({}); }

SlotMap ListTokenSlots() { return Collect({}, true); }

SlotMap ListSlotsByReader(std::wstring_view readerName) {
  return Collect([&](const Slot& slot) { return slot.GetReaderName() == readerName; });
}

SlotMap ListSlotsWithContainer(std::wstring_view containerName) {
  SlotMap slots = ListAllSlots();
  std::erase_if(slots, [&](const auto& entry) {
    return !entry.second->HasToken() || !HoldsContainer(entry.second, containerName);
  });
  return slots;
}

}  // namespace zorv::tokmod
