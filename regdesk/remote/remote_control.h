#pragma once

#include "regdesk/monitor/slot_record.h"
#include "regdesk/remote/key_relay_client.h"

namespace zorv::regdesk {

// Asks the service about each of the token's certificates, blocks or unblocks the user PIN if any
// answer says so, and reports the outcome. It shows nothing, takes as long as the service does, and
// leaves alone a token that has taken this one's place meanwhile. Returns what the service asked.
TokenStatus RemoteControl(const SlotRecord& slot);

}  // namespace zorv::regdesk
