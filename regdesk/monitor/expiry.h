#pragma once

#include "regdesk/monitor/slot_record.h"

// Times are in the units of a FILETIME.
namespace zorv::regdesk {

// False when a certificate ends within `horizonDays` of now, or has ended.
bool CheckCertificateExpiry(const SlotRecord& slot, int64_t now, int32_t horizonDays);

// Each certificate's name with the calendar days that it has left; empty without certificates.
std::wstring BuildExpiryMessage(std::span<const SlotRecord> slots, int64_t now);

}  // namespace zorv::regdesk
