#pragma once

#include "regdesk/monitor/slot_record.h"

namespace zorv::regdesk {

// Nothing when the token cannot be read or searched. A certificate that cannot be read is left out.
std::optional<SlotRecord> ReadSlotCertificates(CK_SLOT_ID slot);

}  // namespace zorv::regdesk
