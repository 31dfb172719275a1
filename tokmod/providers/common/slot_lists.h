#pragma once

#include <string_view>

#include "tokmod/providers/ui/select_slot_ui.h"

// The slots of the caller's Windows session, in ascending id. Call these with no slot locked.
namespace zorv::tokmod {

SlotMap ListAllSlots();
SlotMap ListTokenSlots();
// The reader's name must match exactly.
SlotMap ListSlotsByReader(std::wstring_view readerName);
// Takes each slot's lock in turn to look.
SlotMap ListSlotsWithContainer(std::wstring_view containerName);

}  // namespace zorv::tokmod
